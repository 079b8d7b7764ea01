#include "shell/SettingsStores.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace flock {
namespace {

QString ConfigRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/flockpost");
}

// QSettings treats "/" in a key as a group separator; keep names flat.
QString Flat(QString s) {
    return s.replace(u'/', u'_');
}

}  // namespace

FileUserSettingsStore::FileUserSettingsStore(QString folder) : folder_(std::move(folder)) {}

QString FileUserSettingsStore::DefaultFolder() {
    return ConfigRoot() + QLatin1String("/user-store");
}

QString FileUserSettingsStore::read(const QString& app, const QString& section, const QString& key,
                                    const QString& def) const {
    const QString file = folder_ + u'/' + Flat(app) + QLatin1String(".conf");
    if (!QFile::exists(file)) return def;
    QSettings st(file, QSettings::IniFormat);
    return st.value(Flat(section) + u'/' + Flat(key), def).toString();
}

bool FileUserSettingsStore::write(const QString& app, const QString& section, const QString& key,
                                  const QString& value) {
    if (!QDir().mkpath(folder_)) return false;
    QSettings st(folder_ + u'/' + Flat(app) + QLatin1String(".conf"), QSettings::IniFormat);
    st.setValue(Flat(section) + u'/' + Flat(key), value);
    st.sync();
    return st.status() == QSettings::NoError;
}

bool WriteInstallPathValue(const QString& value) {
    if (!QDir().mkpath(ConfigRoot())) return false;
    QSettings st(ConfigRoot() + QLatin1String("/registry.conf"), QSettings::IniFormat);
    st.setValue(QStringLiteral("Software/Corvane/Flockpost/InstallPath"), value);
    st.sync();
    return st.status() == QSettings::NoError;
}

namespace {

const QString kService = QStringLiteral("Corvane Flockpost");

class KeychainSecretStore : public SecretStore {
  public:
    explicit KeychainSecretStore(int timeoutMs) : timeoutMs_(timeoutMs) {}

    bool available() override {
        if (!probed_) {
            probed_ = true;
            QKeychain::ReadPasswordJob job(kService);
            job.setAutoDelete(false);
            job.setKey(QStringLiteral("availability probe"));
            const auto err = run(job);
            up_ = err && (*err == QKeychain::NoError || *err == QKeychain::EntryNotFound);
        }
        return up_;
    }

    std::optional<QString> read(const QString& key) override {
        if (!available()) return std::nullopt;
        QKeychain::ReadPasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        const auto err = run(job);
        if (!err || *err != QKeychain::NoError) return std::nullopt;
        return job.textData();
    }

    bool write(const QString& key, const QString& secret) override {
        if (!available()) return false;
        QKeychain::WritePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(secret);
        const auto err = run(job);
        return err && *err == QKeychain::NoError;
    }

    bool remove(const QString& key) override {
        if (!available()) return false;
        QKeychain::DeletePasswordJob job(kService);
        job.setAutoDelete(false);
        job.setKey(key);
        const auto err = run(job);
        return err && (*err == QKeychain::NoError || *err == QKeychain::EntryNotFound);
    }

  private:
    // Runs the job and waits for it; nothing when it did not finish in time (the store is
    // then treated as unavailable for the rest of the run).
    std::optional<QKeychain::Error> run(QKeychain::Job& job) {
        job.setInsecureFallback(false);
        QEventLoop loop;
        bool done = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            done = true;
            loop.quit();
        });
        QTimer::singleShot(timeoutMs_, &loop, &QEventLoop::quit);
        job.start();
        if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!done) {
            up_ = false;
            probed_ = true;
            return std::nullopt;
        }
        return job.error();
    }

    int timeoutMs_;
    bool probed_ = false;
    bool up_ = false;
};

}  // namespace

std::unique_ptr<SecretStore> MakeKeychainSecretStore(int timeoutMs) {
    return std::make_unique<KeychainSecretStore>(timeoutMs);
}

}  // namespace flock
