/*
 * Parses single SMTP and POP3 reply lines and pulls the enhanced status code out of SMTP reply
 * text. ServerReply packs a stage, a code and a text into an SmtpReply, and derives its enhanced
 * code with EnhancedCode.
 */
#include "mail/Replies.h"

#include "mail/SmtpReply.h"

#include <QList>

namespace mail {

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

// A line needs three ASCII digits followed by nothing, a space (last line) or a hyphen (more lines
// follow). For example "250-SIZE 1000" gives code 250, last false and text "SIZE 1000"; a bare
// "220" gives last true and no text.
std::optional<SmtpReplyLine> ParseSmtpReplyLine(const QByteArray& line) {
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return std::nullopt;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return std::nullopt;
    SmtpReplyLine r;
    r.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    r.last = line.size() == 3 || line[3] == ' ';
    if (line.size() > 4) r.text = line.mid(4);
    return r;
}

Pop3Status ParsePop3Status(const QByteArray& line) {
    if (line.startsWith("+OK")) return Pop3Status::Ok;
    if (line.startsWith("-ERR")) return Pop3Status::Err;
    return Pop3Status::Invalid;
}

// The first word after the status is the count, so "+OK 3 120" gives 3. A plain "+OK", a
// non-number or a negative value gives nullopt.
std::optional<int> ParsePop3Count(const QByteArray& line) {
    if (ParsePop3Status(line) != Pop3Status::Ok) return std::nullopt;
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2) return std::nullopt;
    bool ok = false;
    const int count = parts[1].toInt(&ok);
    if (!ok || count < 0) return std::nullopt;
    return count;
}

}  // namespace mail

namespace mail {

QString EnhancedCode(const QString& text) {
    // class "." subject "." detail: 2, 4 or 5; 1 to 3 digits; 1 to 3 digits.
    const qsizetype n = text.size();
    if (n < 5) return {};
    const QChar c = text[0];
    if (c != QLatin1Char('2') && c != QLatin1Char('4') && c != QLatin1Char('5')) return {};
    if (text[1] != QLatin1Char('.')) return {};
    qsizetype i = 2;
    for (int part = 0; part < 2; ++part) {
        const qsizetype start = i;
        while (i < n && i - start < 3 && text[i].isDigit() && text[i].unicode() < 128) ++i;
        if (i == start) return {};
        if (part == 0) {
            if (i >= n || text[i] != QLatin1Char('.')) return {};
            ++i;
        }
    }
    if (i < n && text[i] != QLatin1Char(' ')) return {};
    return text.left(i);
}

SmtpReply ServerReply(SmtpStage stage, int code, const QString& text, bool connected) {
    SmtpReply r;
    r.stage = stage;
    r.code = code;
    r.text = text;
    r.enhanced = EnhancedCode(text);
    r.connectionLost = !connected;
    return r;
}

}  // namespace mail
