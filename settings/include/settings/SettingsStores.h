// The two stores beside "ew.dat": the per-user settings store (read with a default and
// write, by application, section and key) and the secret store for passwords.
#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace settings {

// Per-user store of simple application settings. A read of a missing value returns the
// caller's default; a write creates what is missing.
class UserSettingsStore {
  public:
    virtual ~UserSettingsStore() = default;
    virtual QString Read(const QString& app, const QString& section, const QString& key,
                         const QString& def) const = 0;
    virtual bool Write(const QString& app, const QString& section, const QString& key,
                       const QString& value) = 0;
};

// The store in files under a folder: one "<app>.conf" (QSettings INI) per application.
// The default folder is $XDG_CONFIG_HOME/flockpost/user-store (~/.config/...).
class FileUserSettingsStore : public UserSettingsStore {
  public:
    explicit FileUserSettingsStore(QString folder = DefaultFolder());
    static QString DefaultFolder();
    QString Read(const QString& app, const QString& section, const QString& key,
                 const QString& def) const override;
    bool Write(const QString& app, const QString& section, const QString& key,
               const QString& value) override;

  private:
    QString folder_;
};

// Writes the install-path value ("InstallPath" under "Software/Corvane/Flockpost") of the
// per-user registry file $XDG_CONFIG_HOME/flockpost/registry.conf. False on failure.
bool WriteInstallPathValue(const QString& value);

// Where passwords go when the desktop offers a secret service.
class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // True when the store answers; checked once, must not block for long.
    virtual bool Available() = 0;
    // The secret, or nothing when missing or on error.
    virtual std::optional<QString> Read(const QString& key) = 0;
    virtual bool Write(const QString& key, const QString& secret) = 0;
    virtual bool Remove(const QString& key) = 0;
};

// A store that never answers: passwords stay (scrambled) in "ew.dat". Used by tests.
class NoSecretStore : public SecretStore {
  public:
    bool Available() override { return false; }
    std::optional<QString> Read(const QString&) override { return std::nullopt; }
    bool Write(const QString&, const QString&) override { return false; }
    bool Remove(const QString&) override { return false; }
};

// The desktop's secret service through QtKeychain (service "Corvane Flockpost"). Each
// request waits at most `timeoutMs`; a store that does not answer counts as unavailable.
// Needs a running QCoreApplication.
std::unique_ptr<SecretStore> MakeKeychainSecretStore(int timeoutMs = 4000);

}  // namespace settings
