// Cleaning what a support request attaches: nothing secret and none of the
// user's recipients may leave the machine with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace support {

// Masks every e-mail address in the text: the local part keeps its first
// character followed by "***", the domain stays ("alice@example.org" becomes
// "a***@example.org"). Quoted local parts are masked as well. Masking an
// already masked text changes nothing.
QString MaskAddresses(const QString& text);

// True when a settings key names a user name or a password (its name holds
// "user" or "pass" in any letter case).
bool IsCredentialKey(const QString& key);

// A copy of the settings file for the maker: every "key=value" line whose key
// is a credential key is left out, every address is masked, and each of the
// `secrets` (the configured user names and passwords, empty ones ignored) is
// replaced by "***" wherever it still appears. Line ends are kept.
QByteArray ScrubSettingsFile(const QByteArray& iniBytes, const QStringList& secrets);

// A copy of a session log for the maker: every address masked and every
// secret replaced by "***".
QByteArray ScrubSessionLog(const QByteArray& logBytes, const QStringList& secrets);

}  // namespace support
