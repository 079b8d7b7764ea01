// The archive of sent messages: "Sent Messages/" in the data folder, one
// document per sent message named "i" + nine digits + ".fkm".
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace messages {

// The archive folder inside the data folder (ending in "/"), found without
// regard to letter case; created when `create` and missing.
QString SentMessagesFolder(const QString& programFolder, bool create = false);

// The first free archive name, counting up from i000000000.fkm: gaps left by
// deleted messages are filled first. Empty when every number is taken.
QString GetRandomFileName(const QString& programFolder);

// One entry of the sent-messages list.
struct SentEntry {
    QString path;
    QString group;    // "To"
    QString subject;  // "Subject"
    QString sent;     // "Sent": short date and time
    bool hasAttachments = false;
    QString preview;  // the first 100 characters of the body
    // Whole hours from the "DATE: " value to `now`; unset when the date
    // cannot be read.
    std::optional<qint64> sortKey;
};

// Reads one document's header for the list. A file that cannot be read gives
// an entry with only its path.
SentEntry ParseMessageHeader(const QString& path, const QDateTime& now);

// The archive's "*.fkm" files in the order the folder lists them, at most
// 32,001. Creates the folder when it is missing.
QStringList ArchiveFiles(const QString& programFolder);

// Orders entries by their sort key, ascending (most recent first); entries
// without a key go last. Stable.
void SortSentEntries(QList<SentEntry>& entries);

}  // namespace messages
