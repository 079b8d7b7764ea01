// What one step of an SMTP session came to, as a value: which step, the
// server's reply (code, enhanced status code, text) or the client's error
// when no reply came, and whether the connection went away. The send run
// decides on these fields; the session lines are rendered from the same
// values, so no decision depends on how a line is worded.
#pragma once

#include <QString>

namespace mail {

enum class SmtpStage {
    None,
    Connect,    // greeting, EHLO, STARTTLS, AUTH
    Reset,      // RSET
    Sender,     // MAIL FROM
    Recipient,  // RCPT TO
    Data,       // DATA, before any of the message went out
    EndOfData,  // the reply to the final "." (the message's data went out)
};

struct SmtpReply {
    SmtpStage stage = SmtpStage::None;
    int code = 0;      // the server's reply code; 0 when none came
    QString enhanced;  // RFC 3463 status code at the start of the text ("4.7.1"), or ""
    QString text;      // the server's reply text as it came (the enhanced code included)
    int error = 0;     // the client's error code (27101..27137), 0 when the step succeeded
    bool connectionLost = false;  // the connection was gone when the step ended
    // Refused here before anything reached the server: an address that is
    // not an RFC 5321 mailbox. Such a refusal never changes on a retry.
    bool local = false;

    bool Positive() const { return code >= 200 && code < 400 && error == 0; }
    bool Transient() const { return code >= 400 && code < 500; }
    bool Permanent() const { return code >= 500 || local; }
};

// The enhanced status code at the start of a reply text ("5.1.1 User
// unknown" -> "5.1.1"); "" when the text does not start with one.
QString EnhancedCode(const QString& text);

// A reply of `stage` as the server gave it.
SmtpReply ServerReply(SmtpStage stage, int code, const QString& text, bool connected);

}  // namespace mail
