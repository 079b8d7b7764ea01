/*
 * Masks e-mail addresses with one regular expression and replaces given secret strings with "***".
 * ScrubSettingsFile works line by line, so a credential entry can be dropped whole and keys stay
 * readable. ScrubSessionLog treats the log as a single text. Both remove secrets before masking,
 * while a secret that contains an address still matches in full, and once more on the masked text.
 */
#include "support/Scrub.h"

#include <QRegularExpression>

namespace support {

namespace {

// A dot-atom or quoted local part, "@", and a domain of labels or an address
// literal. Letters of any script count, so internationalised addresses are
// caught too.
const QRegularExpression& AddressPattern() {
    // Group 1 is the domain; the local part is not captured, and MaskAddresses finds it as the
    // text between the match start and the "@". The static pattern is compiled only once.
    static const QRegularExpression re(
        QStringLiteral(
            R"re((?:"[^"\r\n]*"|[\w.!#$%&'*+/=?^`{|}~-]+)@(\[[^\]\r\n]*\]|[\w-]+(?:\.[\w-]+)*))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    Q_ASSERT(re.isValid());
    return re;
}

QString RemoveSecrets(QString text, const QStringList& secrets) {
    for (const QString& s : secrets)
        if (!s.isEmpty()) text.replace(s, QStringLiteral("***"));
    return text;
}

}  // namespace

QString MaskAddresses(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = AddressPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString local =
            text.mid(m.capturedStart(), m.capturedStart(1) - 1 - m.capturedStart());
        // The first character of the name; a quoted name keeps its quote and first letter.
        const qsizetype keep = local.startsWith(u'"') && local.size() > 2 ? 2 : 1;
        out += local.left(keep);
        out += QStringLiteral("***@");
        out += m.captured(1);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

bool IsCredentialKey(const QString& key) {
    return key.contains(QLatin1String("user"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("pass"), Qt::CaseInsensitive);
}

QByteArray ScrubSettingsFile(const QByteArray& iniBytes, const QStringList& secrets) {
    const QString text = RemoveSecrets(QString::fromUtf8(iniBytes), secrets);
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        // Each line keeps its LF and any CR before it, so line ends come through unchanged.
        end = end < 0 ? text.size() : end + 1;
        const QStringView line = QStringView(text).mid(pos, end - pos);
        pos = end;
        const qsizetype eq = line.indexOf(u'=');
        const QStringView trimmed = line.trimmed();
        // A line with no "=" or one that begins with "=", a "[section]" header and a ";" comment
        // are not entries and are masked as whole text.
        const bool isEntry = eq > 0 && !trimmed.startsWith(u'[') && !trimmed.startsWith(u';');
        if (!isEntry) {
            out += MaskAddresses(line.toString());
            continue;
        }
        // A dropped line goes with its line end. Example: "Pop3Password=x" holds "pass" and leaves
        // no trace.
        if (IsCredentialKey(line.left(eq).trimmed().toString())) continue;
        // The key is not part of any address.
        out += line.left(eq + 1);
        out += MaskAddresses(line.mid(eq + 1).toString());
    }
    return RemoveSecrets(out, secrets).toUtf8();
}

QByteArray ScrubSessionLog(const QByteArray& logBytes, const QStringList& secrets) {
    return RemoveSecrets(MaskAddresses(RemoveSecrets(QString::fromUtf8(logBytes), secrets)),
                         secrets)
        .toUtf8();
}

}  // namespace support
