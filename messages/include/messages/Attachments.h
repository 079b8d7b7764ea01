// How the composer and the preview show an attachment: file name and size.
#pragma once

#include <QString>

namespace messages {

// The size as "500 bytes", "1.5 KB", "2. KB" (a whole value keeps its point),
// "1.25 MB": bytes below 1024, kilobytes below 1024 KB, megabytes above, with
// at most two decimals.
QString SizeText(qint64 bytes);

// "name.pdf  (1.5 KB)": the file name, two blanks and the size in parentheses.
QString AttachmentEntryText(const QString& path, qint64 bytes);

}  // namespace messages
