// Reading one message taken from the bounce mailbox: a delivery status
// notification (RFC 3464 multipart/report), one of the common plain-text
// bounce formats (qmail, Exim, Sendmail, Postfix without DSN, and the like),
// an unsubscribe request sent to the unsubscribe address, or anything else.
// Pure functions of the message's bytes: no I/O, never throws, any input
// (however broken) gives a verdict.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace bounces {

enum class MessageKind {
    Bounce,       // a failure report for one or more recipients
    Unsubscribe,  // a request to be taken off the list
    NotABounce,   // anything else (an auto-reply, a success report, mail)
    Malformed,    // looked like a bounce or was unreadable, but names nobody
};

// One recipient a bounce reports on.
struct FailedRecipient {
    QString address;  // lower case
    QString status;   // enhanced status code ("5.1.1"), or the SMTP code ("550"); "" when none
    QString reason;   // the diagnostic in one line, at most 300 characters
    bool hard = false;
};

struct MessageVerdict {
    MessageKind kind = MessageKind::NotABounce;
    // Bounce: every failed (or delayed) recipient, once each.
    // Unsubscribe: one entry, the sender, with reason "unsubscribe request".
    QList<FailedRecipient> recipients;
    QString originalMessageId;  // "<...>" of the message the bounce returns (or the request
                                // answers); "" when the message does not show it
    QString messageId;          // the message's own "<...>"; "" when it has none
    QString subject;            // decoded, one line
    QString from;               // the sender's address
    QString problem;            // Malformed: why, in plain words
};

// True when an enhanced status code (or, without one, the reason's words)
// means the address itself is unusable for good: 5.1.x (bad mailbox, bad
// domain, bad syntax, moved), 5.2.1 (mailbox disabled), 5.4.4 (no route to
// the domain). Other permanent failures (policy, size, full mailbox) are
// treated as soft: they say nothing sure about the address.
bool IsHardFailure(const QString& status, const QString& reason);

// The address part of an unsubscribe setting: "mailto:" and any "?..."
// removed, percent-escapes decoded, lower case. Merge tokens ("!*...*!") are
// kept; they match any text when the recipient list of a message is compared.
QString UnsubscribeMailbox(const QString& setting);

// Classifies one message. `unsubscribeAddress` is the setting (empty: no
// message is taken as an unsubscribe request).
MessageVerdict ClassifyMessage(const QByteArray& raw, const QString& unsubscribeAddress);

}  // namespace bounces
