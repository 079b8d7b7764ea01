// A group's details file (group name + ".fkp"): the sender identity to use
// when mailing the group instead of the program-wide one.
//
// Layout, lines ending in CR LF, always written whole:
//   "; "
//   "; Group Details"
//   "; Date created: " + date of writing in the short date form
//   ";"
//   "DEFAULT: Y" (program-wide identity) or "DEFAULT: N" (its own)
//   "NAME: " + sender's name
//   "EMAIL: " + sender's address
//   "ORGANISATION: " + organisation
//   "REPLYTO: " + reply-to address
//   "SIGNATURE: " + signature, which may run over several lines
//   "ENDSIG"
//   "UNSUBSCRIBE: " + unsubscribe mailto address   (only when set)
//   "UNSUBSCRIBE URL: " + unsubscribe https address (only when set)
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>

#include "groups/Outcome.h"

namespace groups {

struct GroupDetails {
    bool useDefault = true;  // "DEFAULT: Y"
    QString name;
    QString email;
    QString organisation;
    QString replyTo;
    QString signature;  // lines separated by "\n"
    // The List-Unsubscribe addresses of the group's messages (merge tokens
    // allowed); both empty: the program's.
    QString unsubscribeMailto{};
    QString unsubscribeUrl{};

    friend bool operator==(const GroupDetails&, const GroupDetails&) = default;
};

// The warning for an unsubscribe web address that is not an https one.
QString UnsubscribeUrlText();

// The date as the details file writes it: the system's short date form.
QString ShortDateText(const QDate& date);

// The file's bytes for `details`, with `dateText` on the third line.
QByteArray FormatGroupDetails(const GroupDetails& details, const QString& dateText);

// Reads the file's bytes. Each keyword counts at its first occurrence at the
// start of a line: "DEFAULT: " other than "Y" (or missing) decides the
// identity; "NAME: ", "EMAIL: ", "ORGANISATION: ", "REPLYTO: " run to the end
// of their line; "SIGNATURE: " runs to the line break before "ENDSIG" and keeps
// its inner line breaks. Values are trimmed of spaces.
GroupDetails ParseGroupDetails(const QByteArray& bytes);

// Writes the details file of `group` atomically. A failure is reported as the
// warning "Error saving Group Details." and the old file stays.
Outcome SaveGroupDetails(const QString& folder, const QString& group, const GroupDetails& details,
                         const QDate& today);

// Reads the details file of `group`; nothing when there is none.
std::optional<GroupDetails> ReadGroupDetails(const QString& folder, const QString& group);

}  // namespace groups
