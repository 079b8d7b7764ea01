/*
 * Turns a byte count into bytes, KB or MB text and pairs it with the file name for attachment
 * lines.
 */
#include "messages/Attachments.h"

#include <QFileInfo>

namespace messages {

namespace {
// "#########.##": up to two decimals, a whole value keeps its point.
QString TwoDecimals(double v) {
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
    return s;
}
}  // namespace

QString SizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" bytes");
    const double kb = double(bytes) / 1024.0;
    if (kb < 1024.0) return TwoDecimals(kb) + QStringLiteral(" KB");
    return TwoDecimals(kb / 1024.0) + QStringLiteral(" MB");
}

QString AttachmentEntryText(const QString& path, qint64 bytes) {
    return QFileInfo(path).fileName() + QStringLiteral("  (") + SizeText(bytes) + QLatin1Char(')');
}

}  // namespace messages
