// Prepare to Send: the checks and fills between the composer's Send command
// and the send run, without windows: the sender identity of a group, the
// bulk refusal, the refusal of a message whose files are gone, and the
// merged preview of one recipient.
#pragma once

#include <QString>
#include <QStringList>

#include "mail/Merge.h"
#include "mail/OutboundMessage.h"

namespace settings {
struct AppSettings;
}

namespace sendrun {

// A sender address that, trimmed, holds "@" and is not just "@".
bool UsableAddress(const QString& address);

enum class IdentitySource {
    Defaults,        // the program's identity (no details, or "DEFAULT: Y")
    Group,           // the group's own details
    IncompleteGroup  // the group's details lack an address: defaults used
};

// The text shown when a group's own details have no usable address.
QString IncompleteDetailsText();

// Fills FromAddress, FromName, ReplyTo, OrganisationText and SignatureText
// from the group's details file, or from the settings when the group uses the
// defaults. A blank default organisation leaves OrganisationText as it was;
// a blank group signature leaves SignatureText as it was.
IdentitySource LoadMessageHeaderstuff(const QString& folder, const QString& group,
                                      const settings::AppSettings& settings,
                                      mail::OutboundMessage& m);

// True when the text holds both merge markers "!*" and "*!".
bool HoldsTokens(const QString& text);

// True when a message with these texts must go out personally: a token in the
// body, the HTML file, the subject or the signature would otherwise reach
// every recipient literally. The unsubscribe token of the texts other than
// the subject is no reason: a bulk message carries the mailto address.
bool BulkRefused(const QString& subject, const QString& body, const QString& html,
                 const QString& signature);

// The bulk refusal's warning.
QString BulkRefusalText();

// The content of the HTML file ("" when there is none or it cannot be read).
QString ReadHtml(const QString& path);

// Empty when the HTML file and every attachment exist; otherwise the message
// that refuses the send, naming the missing files.
QString MissingFilesText(const QString& htmlFile, const QStringList& attachments);

// What the preview shows of one recipient (or of the bulk message).
struct PreviewPage {
    QString from;
    QString to;
    QString subject;
    QString body;
    QStringList attachments;  // existing files, message's first, then personal ones
};

// The preview: the body with the signature appended, its unsubscribe token
// filled as the send fills it (personal mode: for `recipient`), wrapped when
// wrapping is on, then (personal mode) merged for `recipient`; in bulk mode
// nothing is merged. A failed field read leaves that text unmerged.
PreviewPage BuildPreview(const mail::OutboundMessage& m, const mail::RecipientSource* recipient);

// The HTML file with its unsubscribe token filled and merged for the
// recipient (bulk: the token filled, nothing merged).
QString PreviewHtml(const mail::OutboundMessage& m, const mail::RecipientSource* recipient);

}  // namespace sendrun
