/*
 * Chooses and caches the data folder. ComputeProgramFolder applies the environment, portable and
 * home rules. ProgramFolder keeps the first result in a function-level static optional, so later
 * calls reuse it until SetProgramFolder replaces it. ResolveNoCase looks names up inside a folder.
 */
#include "core/ProgramFolder.h"

#include "core/FixedNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace core {
namespace {

std::optional<QString>& Cached() {
    static std::optional<QString> folder;
    return folder;
}

QString WithSlash(QString f) {
    if (!f.endsWith(u'/')) f += u'/';
    return f;
}

}  // namespace

QString ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Without an application object, the running binary is found through the /proc link.
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    return exe.absolutePath();
}

QString ComputeProgramFolder(const QString& exeFolder) {
    const QString home = qEnvironmentVariable("FLOCKPOST_HOME");
    if (!home.isEmpty()) {
        if (!QFileInfo::exists(home)) {
            QDir().mkpath(home);
            // Rights are set only on a folder created here; an existing folder keeps its own.
            QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return WithSlash(QDir::cleanPath(QDir(home).absolutePath()));
    }
    if (!exeFolder.isEmpty() &&
        QFileInfo::exists(WithSlash(exeFolder) + QLatin1String(kSettingsFile)))
        return WithSlash(exeFolder);
    const QString data = QDir::homePath() + QLatin1String("/.local/share/flockpost");
    if (!QFileInfo::exists(data)) {
        QDir().mkpath(data);
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return WithSlash(data);
}

const QString& ProgramFolder() {
    auto& cached = Cached();
    if (!cached) cached = ComputeProgramFolder(ExecutableFolder());
    return *cached;
}

void SetProgramFolder(const QString& folder) {
    Cached() = WithSlash(folder);
}

QString ProgramFolderNoSlash() {
    QString f = ProgramFolder();
    // The root "/" is kept whole rather than becoming empty.
    if (f.size() > 1) f.chop(1);
    return f;
}

QString ResolveNoCase(const QString& folder, const QString& name) {
    const QString exact = folder + name;
    // An exact hit avoids listing the folder. Otherwise the first case-insensitive match in
    // listing order wins, with hidden and system entries included.
    if (QFileInfo::exists(exact)) return exact;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return folder + e;
    return exact;
}

}  // namespace core
