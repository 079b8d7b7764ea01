/*
 * Saves and loads an import field layout as text: a field-count line, a "T2" marker line, then one
 * line per position. ParseLayout reads back what SerializeLayout writes; the file is written
 * atomically and read whole.
 */
#include "transfer/importer/Layout.h"

#include "core/AtomicFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace transfer::importer {

QByteArray LayoutPosition(int position) {
    QByteArray s = QByteArray::number(position);
    // Non-negative numbers get a leading space, so 5 becomes " 5 " and -1 becomes "-1 ".
    if (position >= 0) s.prepend(' ');
    s.append(' ');
    return s;
}

QByteArray SerializeLayout(const QString& fieldCountText,
                           const std::array<int, kLayoutLists>& positions) {
    QByteArray out = fieldCountText.toUtf8() + "\r\nT2\r\n";
    for (int p : positions) out += LayoutPosition(p) + "\r\n";
    return out;
}

bool WriteLayoutFile(const QString& path, const QString& fieldCountText,
                     const std::array<int, kLayoutLists>& positions, QString* error) {
    const auto failure = core::WriteFileAtomically(path, SerializeLayout(fieldCountText, positions),
                                                   core::FileAccess::AsBefore);
    // The reason is copied out only when the caller passed error.
    if (failure && error) *error = failure->reason;
    return !failure;
}

int LeadingNumber(const QString& line) {
    // Only an optional sign and digits at the start, after blanks, count: "12 fields" gives 12,
    // "x" gives 0, and a number toInt cannot hold gives 0.
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    return ok ? n : 0;
}

ParsedLayout ParseLayout(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    // A leading BOM is dropped and CRLF, CR and LF line ends are all accepted.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Drops the empty piece after a final line break.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    ParsedLayout p;
    if (!lines.isEmpty()) p.fieldCount = LeadingNumber(lines[0]);
    if (lines.size() > 1) p.hasT2 = lines[1] == QLatin1String("T2");
    // Positions are read from the third line on, at most kLayoutLists of them; a short file gives
    // fewer.
    for (qsizetype i = 2; i < lines.size() && i < 2 + kLayoutLists; ++i)
        p.positions.push_back(LeadingNumber(lines[i]));
    return p;
}

bool ReadLayoutFile(const QString& path, ParsedLayout* layout, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    *layout = ParseLayout(f.readAll());
    return true;
}

}  // namespace transfer::importer
