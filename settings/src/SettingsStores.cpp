/*
 * Backs the two store interfaces: per-user settings as one INI file per application through
 * QSettings, the install path in a separate registry-style file, and passwords in the desktop
 * secret service through QtKeychain. Every keychain request goes through Run, which blocks on a
 * local event loop until the job finishes or the time-out fires. A time-out marks the store
 * unavailable for good, so later calls fail at once instead of waiting again. Availability is
 * probed once, lazily, on first use.
 */
#include "settings/SettingsStores.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include <qt6keychain/keychain.h>

namespace settings {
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

// A missing file gives the default without creating anything. Reading also folds '/' in app,
// section and key to '_', so "a/b" and "a_b" name the same value.
QString FileUserSettingsStore::Read(const QString& app, const QString& section, const QString& key,
                                    const QString& def) const {
    const QString file = folder_ + u'/' + Flat(app) + QLatin1String(".conf");
    if (!QFile::exists(file)) return def;
    QSettings st(file, QSettings::IniFormat);
    return st.value(Flat(section) + u'/' + Flat(key), def).toString();
}

// Creates the folder first; sync flushes at once so that status reports whether the file was
// actually written.
bool FileUserSettingsStore::Write(const QString& app, const QString& section, const QString& key,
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

    // The probe reads a key that need not exist: EntryNotFound still proves the service answers.
    // Any other error or a time-out leaves the store down for the whole run.
    bool Available() override {
        if (!probed_) {
            probed_ = true;
            auto* job = new QKeychain::ReadPasswordJob(kService);
            job->setKey(QStringLiteral("availability probe"));
            const auto r = Run(job);
            up_ = r && (r->error == QKeychain::NoError || r->error == QKeychain::EntryNotFound);
        }
        return up_;
    }

    std::optional<QString> Read(const QString& key) override {
        if (!Available()) return std::nullopt;
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        const auto r = Run(job);
        if (!r || r->error != QKeychain::NoError) return std::nullopt;
        return r->text;
    }

    bool Write(const QString& key, const QString& secret) override {
        if (!Available()) return false;
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(secret);
        const auto r = Run(job);
        return r && r->error == QKeychain::NoError;
    }

    // Removing a missing entry counts as success, so clearing a password that was never stored is
    // not a failure.
    bool Remove(const QString& key) override {
        if (!Available()) return false;
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        const auto r = Run(job);
        return r && (r->error == QKeychain::NoError || r->error == QKeychain::EntryNotFound);
    }

  private:
    struct Result {
        bool done = false;
        QKeychain::Error error = QKeychain::OtherError;
        QString text;
    };

    // Starts the job (which deletes itself when it finishes) and waits for it. Nothing
    // when it did not finish in time; the store then counts as unavailable for the rest
    // of the run, and the job may still finish later without harm.
    std::optional<Result> Run(QKeychain::Job* job) {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        // Shared so that the handler, whose context is the job itself, still has somewhere to
        // write when it fires after Run returned.
        auto result = std::make_shared<Result>();
        QEventLoop loop;
        QObject::connect(job, &QKeychain::Job::finished, job, [result](QKeychain::Job* j) {
            result->done = true;
            result->error = j->error();
            if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                result->text = r->textData();
        });
        QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs_, &loop, &QEventLoop::quit);
        job->start();
        // The check before exec covers a job that finished during start. ExcludeUserInputEvents
        // keeps clicks and keys from reaching the dialogs while waiting, though timers and other
        // events still run.
        if (!result->done) loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!result->done) {
            up_ = false;
            probed_ = true;
            return std::nullopt;
        }
        return *result;
    }

    int timeoutMs_;
    bool probed_ = false;
    bool up_ = false;
};

}  // namespace

std::unique_ptr<SecretStore> MakeKeychainSecretStore(int timeoutMs) {
    return std::make_unique<KeychainSecretStore>(timeoutMs);
}

}  // namespace settings
