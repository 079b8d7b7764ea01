// The unsubscribe headers of an outbound message: "List-Unsubscribe" with a
// mailto address and, optionally, an https address, and with the https one
// "List-Unsubscribe-Post: List-Unsubscribe=One-Click" (one-click unsubscribe).
// Both addresses may hold merge tokens (!*EMAIL*! ...), filled per recipient
// in a personal message and left empty in a bulk message, which carries the
// mailto address only.
//
// The body may hold the unsubscribe token ("!*UNSUBSCRIBE*!"), which stands
// for the address a reader follows to unsubscribe: the https address of a
// personal message when there is one, else the mailto address.
#pragma once

#include <QByteArray>
#include <QString>

#include "mail/Merge.h"
#include "mail/MimeWriter.h"
#include "mail/OutboundMessage.h"

namespace mail {

// One address as it goes between "<" and ">": "mailto:" put in front of a
// bare address; each merged value percent-encoded (so a value cannot end the
// address or add one); spaces, controls, quotes, angle brackets, commas and
// non-ASCII characters of the address itself percent-encoded (UTF-8); the
// host of an https address in its ASCII (IDNA) form. An https address that
// does not start with "https://" (any letter case) or names no host gives "",
// as does an empty pattern and an address longer than kMaxUnsubscribeUri.
// `recipient` null: tokens are replaced by nothing.
QByteArray UnsubscribeMailtoUri(const QString& pattern, const RecipientSource* recipient);
QByteArray UnsubscribeHttpsUri(const QString& pattern, const RecipientSource* recipient);

// The longest address put in the header, so that its line stays within the
// 998 characters a mail line may hold.
inline constexpr int kMaxUnsubscribeUri = 960;

// Sets (or leaves out) the two headers on `root` from the message's
// UnsubscribeMailto and UnsubscribeUrl; `recipient` is the record of a
// personal message, null for a bulk one. Two addresses go on lines of their
// own (the header folded after the comma).
void SetUnsubscribeHeaders(MimePart& root, const OutboundMessage& m,
                           const RecipientSource* recipient);

// The group's addresses when it names either of them, else the program's.
void ChooseUnsubscribe(OutboundMessage& m, const QString& groupMailto, const QString& groupUrl,
                       const QString& defaultMailto, const QString& defaultUrl);

// "!*UNSUBSCRIBE*!", the body's unsubscribe token.
const QString& UnsubscribeToken();

// What the unsubscribe token stands for in a message to `recipient` (null:
// bulk): the https address (personal only), else the mailto address, else "".
QString UnsubscribeLink(const OutboundMessage& m, const RecipientSource* recipient);

// `text` with every unsubscribe token replaced by `link`; `html` escapes the
// link for an HTML page.
QString ReplaceUnsubscribeToken(const QString& text, const QString& link, bool html);

// `text` with every unsubscribe token replaced by what it stands for in the
// message to `recipient` (null: bulk), as that message carries it; `html` as
// above. Done before the merge, so that a recipient's value never becomes a
// token.
QString FillUnsubscribeToken(const QString& text, const OutboundMessage& m,
                             const RecipientSource* recipient, bool html);

}  // namespace mail
