/*
 * Resets an OutboundMessage and fills it from stored SendSettings. FlushCMessage sets the listed
 * message fields back to blank defaults. RepairSendSettings replaces blank or zero settings with
 * usable defaults. FillFromSettings copies the server, authentication, encoding and wrapping
 * choices into the message, trimming and converting text fields as it goes.
 */
#include "mail/OutboundMessage.h"

namespace mail {

void FlushCMessage(OutboundMessage& m) {
    m.ServerHost.clear();
    // The port is reset to 25 rather than emptied, which is the same default RepairSendSettings
    // applies.
    m.ServerPort = QStringLiteral("25");
    m.AuthUser.clear();
    m.AuthPassword.clear();
    m.GroupName.clear();
    m.UnsubscribeMailto.clear();
    m.UnsubscribeUrl.clear();
    m.BulkToText.clear();
    m.FromName.clear();
    m.FromAddress.clear();
    m.ReplyTo.clear();
    m.OrganisationText.clear();
    m.SignatureText.clear();
    m.Subject.clear();
    m.TextBody.clear();
    m.HtmlFile.clear();
    m.CharsetName.clear();
    m.BlockFile.clear();
    m.ResumeRun = false;
    m.ResendUncertain = false;
    m.PopServer.clear();
    m.PopUser.clear();
    m.PopPassword.clear();
    m.PopPort.clear();
    m.TextEncodingName.clear();
    m.HtmlEncodingName.clear();
    m.HeloDomain.clear();
    // Both lists are reset to hold one empty string, not to an empty list.
    m.Attachments = QStringList{QString()};
    m.SendFilters = QStringList{QString()};
    m.BulkMode = false;
    m.FiltersSet = false;
    m.TextEncodingOn = false;
    m.AddedOnOrAfterOn = false;
    m.AddedBeforeOn = false;
    m.WrapOn = false;
    m.GroupSize = 0;
    m.TimeoutSeconds = 0;
    m.WrapColumn = 0;
}

void RepairSendSettings(SendSettings& s) {
    // A port that is blank or not numeric (toInt gives 0) becomes 25; for example, " abc " becomes
    // "25". Only a blank timeout is replaced.
    if (s.SmtpPort.trimmed().isEmpty() || s.SmtpPort.trimmed().toInt() == 0)
        s.SmtpPort = QStringLiteral("25");
    if (s.Timeout.trimmed().isEmpty()) s.Timeout = QStringLiteral("30");
    if (s.WrapWidth == 0) s.WrapWidth = 70;
    if (s.Domain.trimmed().isEmpty()) s.Domain = QStringLiteral("localhost");
}

void FillFromSettings(OutboundMessage& m, const SendSettings& s) {
    m.ServerHost = s.SmtpServer.trimmed();
    // The domain fallback is repeated here, so this function gives a usable HELO domain without
    // RepairSendSettings.
    m.HeloDomain = s.Domain.trimmed().isEmpty() ? QStringLiteral("localhost") : s.Domain.trimmed();
    m.SmtpAuthOn = s.SmtpAuthentication;
    // Credentials are copied only when the flag is on. Otherwise the message's existing credential
    // fields are left as they are.
    if (m.SmtpAuthOn) {
        m.AuthUser = s.SmtpUsername;
        m.AuthPassword = s.SmtpPassword;
    }
    m.PopBeforeSmtpOn = s.Pop3Authentication;
    if (m.PopBeforeSmtpOn) {
        m.PopPassword = s.Pop3Password;
        m.PopUser = s.Pop3Username;
        m.PopPort = s.Pop3Port;
        m.PopServer = s.Pop3Server;
    }
    // Converting through int normalises the text: " 0587" becomes "587", and a non-numeric port
    // becomes "0".
    m.ServerPort = QString::number(s.SmtpPort.trimmed().toInt());
    m.TimeoutSeconds = static_cast<int16_t>(s.Timeout.trimmed().toInt());
    m.CharsetName = s.CharacterSet;
    m.TextEncodingName = s.TextEncoding;
    // An encoding counts as on only when a name is set and that name is not "none".
    m.TextEncodingOn = s.TextEncoding != QLatin1String("none") && !s.TextEncoding.isEmpty();
    m.HtmlEncodingName = s.HtmlEncoding;
    m.HtmlEncodingOn = s.HtmlEncoding != QLatin1String("none") && !s.HtmlEncoding.isEmpty();
    m.WrapOn = s.Wrapping;
    m.WrapColumn = static_cast<int16_t>(s.WrapWidth);
    m.AllowPlainAuth = s.AllowPlainAuth;
    m.ImplicitTls = s.ImplicitTls;
}

}  // namespace mail
