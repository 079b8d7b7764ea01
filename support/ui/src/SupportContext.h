// The support request's context from the running program: its files, version,
// character set and the secrets that must not leave with it.
#pragma once

#include "shell/FixedNames.h"

#include "sending/MimeBuilder.h"
#include "sendrun/SendLogs.h"
#include "shell/AppSettings.h"
#include "shell/ProgramFolder.h"
#include "support/SupportRequest.h"

namespace support::ui {

inline QString SessionLogPath(const QString& folder) {
    return shell::ResolveNoCase(sendrun::LogFolder(folder), QLatin1String(shell::kSessionLog));
}

inline SupportContext MakeSupportContext(const QString& folder, const QString& supportAddress) {
    const shell::AppSettings& s = shell::GlobalSettings();
    SupportContext c;
    c.settingsFile = shell::ResolveNoCase(folder, QLatin1String(shell::kSettingsFile));
    c.sessionLog = SessionLogPath(folder);
    c.version = QStringLiteral(FLOCKPOST_SUPPORT_VERSION);
    c.charset = s.CharacterSet;
    c.supportAddress = supportAddress;
    c.secrets = {s.SmtpUsername, s.SmtpPassword, s.Pop3Username, s.Pop3Password};
    const sending::BuildEnvironment env = sending::BuildEnvironment::System();
    c.dateString = env.dateString;
    c.messageId = env.messageId;
    return c;
}

}  // namespace support::ui
