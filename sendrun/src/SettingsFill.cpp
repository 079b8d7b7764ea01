/*
 * Copies the saved application settings into a send-settings record and lets RepairSendSettings
 * adjust it. The repaired port, timeout, wrap width and domain are then written back to the saved
 * settings. Finally it fills an outbound message from the record and rebuilds the message's relay
 * list from the saved relays.
 */
#include "sendrun/SettingsFill.h"

#include "settings/AppSettings.h"

namespace sendrun {

// A plain field-by-field copy with no checks; a field present in both types is not carried over
// unless it is listed here.
mail::SendSettings FromAppSettings(const settings::AppSettings& s) {
    mail::SendSettings out;
    out.SmtpServer = s.SmtpServer;
    out.SmtpPort = s.SmtpPort;
    out.SmtpUsername = s.SmtpUsername;
    out.SmtpPassword = s.SmtpPassword;
    out.SmtpAuthentication = s.SmtpAuthentication;
    out.Pop3Authentication = s.Pop3Authentication;
    out.Pop3Server = s.Pop3Server;
    out.Pop3Port = s.Pop3Port;
    out.Pop3Username = s.Pop3Username;
    out.Pop3Password = s.Pop3Password;
    out.Timeout = s.Timeout;
    out.Domain = s.Domain;
    out.CharacterSet = s.CharacterSet;
    out.TextEncoding = s.TextEncoding;
    out.HtmlEncoding = s.HtmlEncoding;
    out.Wrapping = s.Wrapping;
    out.WrapWidth = s.WrapWidth;
    out.AllowPlainAuth = s.AllowPlainAuth;
    out.ImplicitTls = s.ImplicitTls;
    return out;
}

void FillFromAppSettings(mail::OutboundMessage& m, settings::AppSettings& s) {
    mail::SendSettings send = FromAppSettings(s);
    mail::RepairSendSettings(send);
    // The repairs are made in the settings record itself.
    s.SmtpPort = send.SmtpPort;
    s.Timeout = send.Timeout;
    // The repaired wrap width is narrowed to qint16 to fit the saved field.
    s.WrapWidth = static_cast<qint16>(send.WrapWidth);
    s.Domain = send.Domain;
    mail::FillFromSettings(m, send);
    // The list is cleared first so the message ends up with exactly the relays in s, none left
    // from an earlier fill.
    m.Relays.clear();
    for (const settings::RelaySetting& r : s.Relays) {
        mail::RelayServer server;
        server.host = r.Host;
        // An empty port becomes "25"; any other text is kept as given, unchecked.
        server.port = r.Port.isEmpty() ? QStringLiteral("25") : r.Port;
        server.implicitTls = r.ImplicitTls;
        server.user = r.Username;
        server.password = r.Password;
        server.weight = r.Weight;
        server.perHour = r.PerHour;
        server.perConnection = r.PerConnection;
        m.Relays << server;
    }
}

}  // namespace sendrun
