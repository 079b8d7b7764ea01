#include "groups/GroupDetails.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include "groups/Files.h"

namespace groups {

namespace {

QString TrimSpaces(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.mid(b, e - b);
}

const QString kBreak = QStringLiteral("\r\n");

// The value after `keyword` up to the next line break; nothing when the
// keyword is missing or no line break follows it.
std::optional<QString> LineValue(const QString& text, const QString& keyword) {
    const qsizetype at = text.indexOf(kBreak + keyword);
    if (at < 0) return std::nullopt;
    const qsizetype start = at + kBreak.size() + keyword.size();
    const qsizetype end = text.indexOf(kBreak, start);
    if (end < 0) return std::nullopt;
    return TrimSpaces(text.mid(start, end - start));
}

}  // namespace

QString UnsubscribeUrlText() {
    return QStringLiteral("The unsubscribe web address must begin with https://");
}

QString ShortDateText(const QDate& date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QByteArray FormatGroupDetails(const GroupDetails& d, const QString& dateText) {
    QString signature = d.signature;
    signature.replace("\r\n", "\n").replace('\r', '\n').replace('\n', kBreak);
    const QString text =
        "; " + kBreak + "; Group Details" + kBreak + "; Date created: " + dateText + kBreak + ";" +
        kBreak + "DEFAULT: " + (d.useDefault ? "Y" : "N") + kBreak + "NAME: " + d.name + kBreak +
        "EMAIL: " + d.email + kBreak + "ORGANISATION: " + d.organisation + kBreak +
        "REPLYTO: " + d.replyTo + kBreak + "SIGNATURE: " + signature + kBreak + "ENDSIG" + kBreak;
    // Only when set, so that a file without them is written as before. A line
    // break in a value would start a line of its own: it becomes a space.
    const auto oneLine = [](QString v) {
        return TrimSpaces(v.replace('\r', ' ').replace('\n', ' '));
    };
    const QString mailto = oneLine(d.unsubscribeMailto);
    const QString url = oneLine(d.unsubscribeUrl);
    QString tail;
    if (!mailto.isEmpty()) tail += "UNSUBSCRIBE: " + mailto + kBreak;
    if (!url.isEmpty()) tail += "UNSUBSCRIBE URL: " + url + kBreak;
    return (text + tail).toUtf8();
}

GroupDetails ParseGroupDetails(const QByteArray& bytes) {
    // Every line preceded by a line break, as the file is read line by line.
    QString text;
    QString content = QString::fromUtf8(bytes);
    if (content.endsWith("\r\n"))
        content.chop(2);
    else if (content.endsWith('\n') || content.endsWith('\r'))
        content.chop(1);
    if (!bytes.isEmpty()) {
        for (const QString& line : content.split(QRegularExpression("\r\n|\n|\r"))) {
            text += kBreak + line;
        }
    }

    GroupDetails d;
    const qsizetype def = text.indexOf(kBreak + "DEFAULT: ");
    if (def >= 0) {
        const qsizetype start = def + kBreak.size() + 9;
        qsizetype end = text.indexOf(kBreak, start);
        if (end < 0) end = text.size();
        d.useDefault = TrimSpaces(text.mid(start, end - start)) == "Y";
    }
    d.name = LineValue(text, "NAME: ").value_or(QString());
    d.email = LineValue(text, "EMAIL: ").value_or(QString());
    d.organisation = LineValue(text, "ORGANISATION: ").value_or(QString());
    d.replyTo = LineValue(text, "REPLYTO: ").value_or(QString());

    const QString sigKey = kBreak + "SIGNATURE: ";
    const qsizetype sig = text.indexOf(sigKey);
    qsizetype endSig = -1;
    if (sig >= 0) {
        const qsizetype start = sig + sigKey.size();
        endSig = text.indexOf(kBreak + "ENDSIG", start);
        if (endSig >= 0) {
            QString value = TrimSpaces(text.mid(start, endSig - start));
            d.signature = value.replace(kBreak, "\n");
        }
    }
    // The unsubscribe lines follow the signature's end, so no signature line
    // is ever taken for one; files without them read as before.
    if (endSig >= 0) {
        const qsizetype lineEnd = text.indexOf(kBreak, endSig + kBreak.size());
        const QString after = lineEnd < 0 ? QString() : text.mid(lineEnd) + kBreak;
        d.unsubscribeMailto = LineValue(after, "UNSUBSCRIBE: ").value_or(QString());
        d.unsubscribeUrl = LineValue(after, "UNSUBSCRIBE URL: ").value_or(QString());
    }
    return d;
}

Outcome SaveGroupDetails(const QString& folder, const QString& group, const GroupDetails& details,
                         const QDate& today) {
    Outcome out;
    if (core::WriteFileAtomically(DetailsPath(folder, group),
                                  FormatGroupDetails(details, ShortDateText(today)))) {
        out.ok = false;
        out.Warn("Error saving Group Details.");
    }
    return out;
}

std::optional<GroupDetails> ReadGroupDetails(const QString& folder, const QString& group) {
    QFile file(DetailsPath(folder, group));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ParseGroupDetails(file.readAll());
}

}  // namespace groups
