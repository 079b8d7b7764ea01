// The bounce check's inputs taken from the program's settings.
#pragma once

#include <QString>

#include "bounces/Pop3Mailbox.h"
#include "settings/AppSettings.h"

namespace bounces {

// The bounce mailbox account of the settings record; plain log-in follows
// AllowPlainAuth, the time-out Timeout.
MailboxAccount AccountFromSettings(const settings::AppSettings& s);

// The program's unsubscribe mailto address of the settings record (the one
// unsubscribe requests are sent to), trimmed.
QString UnsubscribeSetting(const settings::AppSettings& s);

// Where the report of the latest check goes: "Logs/bounces.csv" of the data
// folder (the Logs folder is made, private, when missing).
QString DefaultReportPath(const QString& dataFolder);

}  // namespace bounces
