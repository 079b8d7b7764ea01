// The replies of SMTP and POP3 servers, one line at a time: pure functions,
// so that what a hostile server may send is tried on them without a network.
#pragma once

#include <QByteArray>
#include <optional>

namespace mail {

// One line of an SMTP reply: "DDD" or "DDD text" (the last line of the
// reply) or "DDD-text" (more lines follow); text is what follows the code
// and its separator.
struct SmtpReplyLine {
    int code = 0;
    bool last = true;
    QByteArray text;
};

// The parts of a reply line; nothing for a line that is not one (three
// digits, then the end, a blank or a hyphen).
std::optional<SmtpReplyLine> ParseSmtpReplyLine(const QByteArray& line);

// What a POP3 status line says.
enum class Pop3Status { Ok, Err, Invalid };
Pop3Status ParsePop3Status(const QByteArray& line);

// The message count of a STAT reply ("+OK count size"); nothing when the
// line holds no count.
std::optional<int> ParsePop3Count(const QByteArray& line);

}  // namespace mail
