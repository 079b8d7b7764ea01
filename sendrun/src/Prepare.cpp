/*
 * Prepares a message for sending and previewing. LoadMessageHeaderstuff fills the sender identity,
 * unsubscribe choice and signature from a group's custom details, falls back to the application
 * settings, and reports which source it used. BulkRefused and MissingFilesText are pre-run checks:
 * each returns either a refusal or an empty answer. BuildPreview and PreviewHtml render the text
 * and HTML parts as one recipient, or the bulk list, would see them. The local helpers swallow
 * recipient read errors, so a preview still shows unmerged text.
 */
#include "sendrun/Prepare.h"

#include <QFileInfo>

#include "core/Helpers.h"
#include "groups/GroupDetails.h"
#include "mail/Encoding.h"
#include "mail/Unsubscribe.h"
#include "settings/AppSettings.h"

namespace sendrun {

// An address is usable when its trimmed form holds an '@' and is not just "@". So "a@" passes,
// while "@" and "abc" fail.
bool UsableAddress(const QString& address) {
    const QString t = address.trimmed();
    return t.contains(QLatin1Char('@')) && t != QLatin1String("@");
}

QString IncompleteDetailsText() {
    return QStringLiteral(
        "Custom details for this group are incomplete (Reason: Email address is missing). Using "
        "Defaults.");
}

// The unsubscribe choice is made first and is kept whichever identity branch follows. The result
// is Group when the custom details are used, IncompleteGroup when they are enabled but lack a
// usable email, and Defaults otherwise.
IdentitySource LoadMessageHeaderstuff(const QString& folder, const QString& group,
                                      const settings::AppSettings& s, mail::OutboundMessage& m) {
    IdentitySource source = IdentitySource::Defaults;
    const auto details = groups::ReadGroupDetails(folder, group);
    mail::ChooseUnsubscribe(m, details ? details->unsubscribeMailto : QString(),
                            details ? details->unsubscribeUrl : QString(), s.UnsubscribeAddress,
                            s.UnsubscribeUrl);
    if (details && !details->useDefault) {
        if (UsableAddress(details->email)) {
            m.FromAddress = details->email.trimmed();
            m.FromName =
                details->name.trimmed().isEmpty() ? m.FromAddress : details->name.trimmed();
            // CRLF is first collapsed to LF and every LF is then expanded, so mixed input such as
            // "a\r\nb\nc" becomes "a\r\nb\r\nc" without doubling any CR.
            if (!details->signature.trimmed().isEmpty())
                m.SignatureText = QString(details->signature)
                                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                      .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            m.ReplyTo = details->replyTo.trimmed();
            m.OrganisationText = details->organisation.trimmed();
            return IdentitySource::Group;
        }
        // Falls through to the settings identity, but the result tells the caller the group
        // details were incomplete, so it can show IncompleteDetailsText.
        source = IdentitySource::IncompleteGroup;
    }
    m.FromAddress = s.EmailAddress.trimmed();
    m.FromName = s.RealName.trimmed().isEmpty() ? m.FromAddress : s.RealName.trimmed();
    m.ReplyTo = s.ReplyToAddress.trimmed();
    // A blank organisation in settings leaves m.OrganisationText as it was; a non-blank one is
    // stored untrimmed.
    if (!s.Organisation.trimmed().isEmpty()) m.OrganisationText = s.Organisation;
    m.SignatureText = s.Signature;
    return source;
}

// Both markers only need to appear somewhere in the text, in any order; no pairing between them is
// checked.
bool HoldsTokens(const QString& text) {
    return text.contains(QStringLiteral("!*")) && text.contains(QStringLiteral("*!"));
}

// True when any part would need per-recipient merging. The subject is checked as it stands; the
// other parts are checked after removing the unsubscribe token.
bool BulkRefused(const QString& subject, const QString& body, const QString& html,
                 const QString& signature) {
    // The unsubscribe token has a bulk form (the mailto address).
    const auto personal = [](const QString& text) {
        return HoldsTokens(QString(text).remove(mail::UnsubscribeToken()));
    };
    return HoldsTokens(subject) || personal(body) || personal(html) || personal(signature);
}

QString BulkRefusalText() {
    return QStringLiteral(
        "This message cannot be sent in bulk because it contains\r\npersonalized information for "
        "each recipient.");
}

// A blank path means there is no HTML part, and gives an empty string without touching the disk.
QString ReadHtml(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    return core::ReadWholeText(path);
}

// An undecodable name in any path stops the check at once with that reason. Only after that are
// missing files collected, and an empty result means every named file exists.
QString MissingFilesText(const QString& htmlFile, const QStringList& attachments) {
    for (const QString& path : QStringList{htmlFile.trimmed()} + attachments) {
        if (const QString why = core::UndecodableNameText(path); !why.isEmpty())
            return QStringLiteral("This message cannot be sent. ") + why;
    }
    QStringList missing;
    // The HTML path is skipped when blank after trimming, but an attachment is skipped only when
    // it is exactly empty.
    if (!htmlFile.trimmed().isEmpty() && !QFileInfo(htmlFile).isFile())
        missing << QStringLiteral("HTML message file: ") + htmlFile;
    for (const QString& a : attachments)
        if (!a.isEmpty() && !QFileInfo(a).isFile()) missing << QStringLiteral("Attachment: ") + a;
    if (missing.isEmpty()) return {};
    return QStringLiteral(
               "This message cannot be sent because these files no longer exist:\r\n\r\n") +
           missing.join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\n\r\nPlease choose them again or remove them from the message.");
}

namespace {
// Any exception from merging leaves the text unmerged, so a preview still renders.
QString MergeOrKeep(const QString& text, const mail::RecipientSource& r) {
    try {
        return mail::MergeData(text, r);
    } catch (...) {
        return text;
    }
}
// A field that cannot be read shows as empty instead of aborting the preview.
QString FieldOrEmpty(const mail::RecipientSource& r, const char* name) {
    try {
        return r.Field(QLatin1String(name));
    } catch (...) {
        return {};
    }
}
}  // namespace

PreviewPage BuildPreview(const mail::OutboundMessage& m, const mail::RecipientSource* recipient) {
    PreviewPage p;
    p.from = m.FromName.isEmpty() ? m.FromAddress : m.FromName;
    QString body = m.TextBody;
    // The signature follows the body after one blank line.
    if (!m.SignatureText.isEmpty()) body += QStringLiteral("\r\n\r\n") + m.SignatureText;
    // The unsubscribe line as the message to this recipient carries it.
    const mail::RecipientSource* personal = m.BulkMode ? nullptr : recipient;
    // The token is filled before wrapping, so the filled unsubscribe line is wrapped along with
    // the rest of the body.
    body = mail::FillUnsubscribeToken(body, m, personal, false);
    if (m.WrapOn && m.WrapColumn > 0) body = mail::WrapText(body, m.WrapColumn);
    for (const QString& a : m.Attachments)
        if (!a.isEmpty() && QFileInfo(a).isFile()) p.attachments << a;
    // With no single recipient, the preview shows the bulk To text and the raw subject and body,
    // unmerged.
    if (m.BulkMode || !recipient) {
        p.to = m.BulkToText;
        p.subject = m.Subject;
        p.body = body;
        return p;
    }
    // FirstName "Ann" with an empty LastName gives "Ann". If both names are empty, the email
    // address is shown instead.
    const QString name = (FieldOrEmpty(*recipient, "FirstName") + QLatin1Char(' ') +
                          FieldOrEmpty(*recipient, "LastName"))
                             .trimmed();
    p.to = name.isEmpty() ? FieldOrEmpty(*recipient, "EmailAddress") : name;
    p.subject = MergeOrKeep(m.Subject, *recipient);
    p.body = MergeOrKeep(body, *recipient);
    // Each enabled flag treats the matching recipient field as a file path, which is listed only
    // if it names an existing file.
    if (m.CustomAttachments) {
        const bool chosen[4] = {m.AttachField1, m.AttachField2, m.AttachField3, m.AttachField4};
        const char* fields[4] = {"Field1", "Field2", "Field3", "Field4"};
        for (int i = 0; i < 4; ++i) {
            if (!chosen[i]) continue;
            const QString f = FieldOrEmpty(*recipient, fields[i]);
            if (!f.isEmpty() && QFileInfo(f).isFile()) p.attachments << f;
        }
    }
    return p;
}

// Only a personal (non-bulk) preview with a recipient is merged; otherwise the HTML comes back
// with just the token filled.
QString PreviewHtml(const mail::OutboundMessage& m, const mail::RecipientSource* recipient) {
    const mail::RecipientSource* personal = m.BulkMode ? nullptr : recipient;
    const QString html = mail::FillUnsubscribeToken(ReadHtml(m.HtmlFile), m, personal, true);
    if (!personal) return html;
    return MergeOrKeep(html, *recipient);
}

}  // namespace sendrun
