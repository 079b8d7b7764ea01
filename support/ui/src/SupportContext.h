// The support request's context from the running program: its files, version,
// character set and the secrets that must not leave with it.
#pragma once

#include "core/FixedNames.h"

#include "core/ProgramFolder.h"
#include "mail/MimeBuilder.h"
#include "sendrun/SendLogs.h"
#include "settings/AppSettings.h"
#include "support/SupportRequest.h"

namespace support::ui {

inline QString SessionLogPath(const QString& folder) {
    return core::ResolveNoCase(sendrun::LogFolder(folder), QLatin1String(core::kSessionLog));
}

inline SupportContext MakeSupportContext(const QString& folder, const QString& supportAddress) {
    const settings::AppSettings& s = settings::GlobalSettings();
    SupportContext c;
    c.settingsFile = core::ResolveNoCase(folder, QLatin1String(core::kSettingsFile));
    c.sessionLog = SessionLogPath(folder);
    c.version = QStringLiteral(FLOCKPOST_SUPPORT_VERSION);
    c.charset = s.CharacterSet;
    c.supportAddress = supportAddress;
    c.secrets = {s.SmtpUsername, s.SmtpPassword, s.Pop3Username, s.Pop3Password};
    const mail::BuildEnvironment env = mail::BuildEnvironment::System();
    c.dateString = env.dateString;
    c.messageId = env.messageId;
    return c;
}

}  // namespace support::ui
