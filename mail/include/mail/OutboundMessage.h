// OutboundMessage: everything one send run reads about server, identity,
// texts, attachments, encodings, mode, filters and range. One record per
// process, reset by every Send command and then filled.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace mail {

// A further SMTP server of a run's pool, besides the main one.
struct RelayServer {
    QString host;
    QString port = QStringLiteral("25");
    bool implicitTls = false;  // TLS from the first byte (else STARTTLS when offered)
    QString user;              // empty: no log-in
    QString password;
    int weight = 1;         // its share of the GroupLets, against the main server's 1
    int perHour = 0;        // messages an hour at most; 0: no limit
    int perConnection = 0;  // messages per connection at most; 0: the GroupLet size
};

struct OutboundMessage {
    QString ServerHost;
    QString ServerPort = QStringLiteral("25");
    QString AuthUser;
    QString AuthPassword;
    int16_t TimeoutSeconds = 0;
    QString GroupName;
    int32_t GroupSize = 0;
    int16_t GroupLetLimit = 0;
    int32_t GroupLetPauseIndex = 0;
    // SMTP connections the run keeps open at once (1 to 16); each sends
    // whole GroupLets with their pauses.
    int Connections = 1;
    // Further servers: GroupLets go to the main server and these by weight.
    QList<RelayServer> Relays;
    bool BulkMode = false;
    QString BulkToText;
    QString FromName;
    QString FromAddress;
    QString ReplyTo;
    // Unsubscribe addresses for the List-Unsubscribe header; may hold merge
    // tokens. "" for none.
    QString UnsubscribeMailto;
    QString UnsubscribeUrl;  // https only
    QString OrganisationText;
    QString SignatureText;
    int16_t Priority = 3;
    QString Subject;
    QString TextBody;
    QString HtmlFile;
    QStringList Attachments{QString()};
    bool TextEncodingOn = false;
    QString CharsetName;
    bool WrapOn = false;
    int16_t WrapColumn = 0;
    bool AddedOnOrAfterOn = false;
    QDate AddedOnOrAfter;
    bool AddedBeforeOn = false;
    QDate AddedBefore;
    QStringList SendFilters{QString()};
    bool FiltersSet = false;
    bool BlockListOn = false;
    QString BlockFile;
    // Continue the group's last interrupted run (its own sent log and
    // journal); mail the recipients it left uncertain again only when set.
    bool ResumeRun = false;
    bool ResendUncertain = false;
    bool PartialSend = false;
    int32_t PartialStart = 0;
    int32_t PartialEnd = 0;
    bool CustomAttachments = false;
    bool AttachField1 = false;
    bool AttachField2 = false;
    bool AttachField3 = false;
    bool AttachField4 = false;
    bool DsnOn = false;
    bool SmtpAuthOn = false;
    bool PopBeforeSmtpOn = false;
    QString PopServer;
    QString PopUser;
    QString PopPassword;
    QString PopPort;
    QString TextEncodingName;
    bool HtmlEncodingOn = false;
    QString HtmlEncodingName;
    QString HeloDomain;

    // Security choices of the mail connection (settings of this program, not
    // of one message): credentials may cross an unencrypted connection only
    // when the user allowed it, and port 465 (or ImplicitTls) means TLS from
    // the first byte.
    bool AllowPlainAuth = false;
    bool ImplicitTls = false;
};

// The reset run by every Send command before filling: texts empty except
// ServerPort ("25"), Attachments and SendFilters one empty entry, BulkMode,
// FiltersSet, TextEncodingOn, the date-filter flags and WrapOn false,
// GroupSize, TimeoutSeconds and WrapColumn 0. Other fields keep their values.
void FlushCMessage(OutboundMessage& m);

// The settings a Send command copies into the record, in their stored form
// (texts of digits stay texts). Filled from the program's settings record.
struct SendSettings {
    QString SmtpServer;
    QString SmtpPort;
    QString SmtpUsername;
    QString SmtpPassword;
    bool SmtpAuthentication = false;
    bool Pop3Authentication = false;
    QString Pop3Server;
    QString Pop3Port;
    QString Pop3Username;
    QString Pop3Password;
    QString Timeout;
    QString Domain;
    QString CharacterSet;
    QString TextEncoding;
    QString HtmlEncoding;
    bool Wrapping = false;
    int WrapWidth = 0;
    bool AllowPlainAuth = false;
    bool ImplicitTls = false;
};

// The repairs of the Send command made in the settings record: an empty or
// zero port becomes "25", an empty time-out "30", a wrap width of 0 becomes
// 70, a blank domain "localhost".
void RepairSendSettings(SendSettings& s);

// Fills server, authentication, POP3, domain, port and time-out from the
// settings, and the message-format fields (charset, encodings, wrapping) that
// the composer copies from them. The POP3 and authentication values are
// copied only when their switch is on.
void FillFromSettings(OutboundMessage& m, const SendSettings& s);

}  // namespace mail
