// The technical support request: the body text, the cleaned attachments and
// the message that carries them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "support/Outgoing.h"

namespace support {

inline constexpr char kSupportSubject[] = "Corvane Flockpost Priority Technical Support";
inline constexpr char kProgramTitle[] = "Corvane Flockpost";

// What the two support windows gathered.
struct SupportRequest {
    QString name;
    QString address;
    QString question;
    bool includeSystemInfo = true;
    QString systemInfo;  // the text shown in the request dialog
    bool includeSettings = false;
    bool includeSessionLog = false;
    bool copyToSender = false;
};

// Where the request's pieces come from.
struct SupportContext {
    QString settingsFile;    // the data folder's "ew.dat"
    QString sessionLog;      // the log folder's "session.log"
    QString version;         // "major.minor.revision"
    QString charset;         // AppSettings::CharacterSet
    QString supportAddress;  // the maker's support address
    // Configured user names and passwords: they never leave the machine.
    QStringList secrets;
    std::function<QByteArray()> dateString;                      // RFC 5322 date
    std::function<QByteArray(const QString& sender)> messageId;  // "<...>"
};

// "Sender Name: " name, the 39-asterisk line, the title, "Version: ", the
// question, and (when asked for) the system information between
// "********SYS INFO********" and a line of 24 asterisks. Lines end in CR LF.
QString SupportBodyText(const SupportRequest& r, const QString& version);

// The complete request: envelope sender = the user's address; recipients =
// the support address, then the user's address when a copy is asked for; To =
// the support address; From = the user's address; the body in base64 in the
// configured character set (utf-8 when that set cannot hold the text); then
// the settings copy (credential keys removed, addresses masked) and the
// session log (addresses masked) when asked for and the files exist.
OutgoingMessage BuildSupportMessage(const SupportRequest& r, const SupportContext& ctx);

}  // namespace support

namespace support {

enum class SenderRefusal { None, NoAddress, NoServer, NoPort, NoName };

// The checks of "&Send Now" in their order: address, mail server, port, name
// (each blank when empty after trimming).
SenderRefusal CheckSupportSender(const QString& server, const QString& port, const QString& name,
                                 const QString& address);
// The message of a refusal ("Please enter your Email Address first.", ...).
QString RefusalText(SenderRefusal r);

}  // namespace support
