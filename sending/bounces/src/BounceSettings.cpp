/*
 * Turns the bounce settings into a mailbox account, with a blank port becoming 110 and a blank,
 * zero, negative or non-numeric timeout becoming 60 seconds. It also returns the unsubscribe
 * address trimmed, and gives the path of bounces.csv in the log folder, creating that folder with
 * owner-only permissions when it is absent.
 */
#include "bounces/BounceSettings.h"

#include "shell/FixedNames.h"

#include <QDir>

#include "shell/ProgramFolder.h"

namespace bounces {

MailboxAccount AccountFromSettings(const shell::AppSettings& s) {
    MailboxAccount a;
    a.host = s.BounceServer.trimmed();
    // Only host and port are trimmed; user name and password are used as entered.
    a.port = s.BouncePort.trimmed().isEmpty() ? QStringLiteral("110") : s.BouncePort.trimmed();
    a.user = s.BounceUsername;
    a.password = s.BouncePassword;
    a.implicitTls = s.BounceImplicitTls;
    a.allowPlainLogin = s.AllowPlainAuth;
    const int timeout = s.Timeout.trimmed().toInt();
    a.timeoutSeconds = timeout > 0 ? timeout : 60;
    return a;
}

QString UnsubscribeSetting(const shell::AppSettings& s) {
    return s.UnsubscribeAddress.trimmed();
}

QString DefaultReportPath(const QString& dataFolder) {
    const QString logs = shell::ResolveNoCase(dataFolder, QLatin1String(shell::kLogFolder));
    if (!QDir(logs).exists()) {
        QDir().mkpath(logs);
        QFile::setPermissions(
            logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return logs + QStringLiteral("/bounces.csv");
}

}  // namespace bounces
