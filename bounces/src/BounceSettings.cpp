/*
 * Turns the stored application settings into the values a bounce check needs, filling defaults for
 * blank fields, and finds where the bounce report goes.
 */
#include "bounces/BounceSettings.h"

#include "core/FixedNames.h"

#include <QDir>

#include "core/ProgramFolder.h"

namespace bounces {

MailboxAccount AccountFromSettings(const settings::AppSettings& s) {
    MailboxAccount a;
    a.host = s.BounceServer.trimmed();
    a.port = s.BouncePort.trimmed().isEmpty() ? QStringLiteral("110") : s.BouncePort.trimmed();
    a.user = s.BounceUsername;
    a.password = s.BouncePassword;
    a.implicitTls = s.BounceImplicitTls;
    a.allowPlainLogin = s.AllowPlainAuth;
    // toInt gives 0 for text that is not a number, so e.g. "abc" or "-5" falls back to 60 seconds,
    // and a blank port falls back to 110.
    const int timeout = s.Timeout.trimmed().toInt();
    a.timeoutSeconds = timeout > 0 ? timeout : 60;
    return a;
}

QString UnsubscribeSetting(const settings::AppSettings& s) {
    return s.UnsubscribeAddress.trimmed();
}

QString DefaultReportPath(const QString& dataFolder) {
    const QString logs = core::ResolveNoCase(dataFolder, QLatin1String(core::kLogFolder));
    // A newly created log folder is limited to its owner; an existing one keeps its permissions.
    if (!QDir(logs).exists()) {
        QDir().mkpath(logs);
        QFile::setPermissions(
            logs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return logs + QStringLiteral("/bounces.csv");
}

}  // namespace bounces
