/*
 * Finds the per-user folder that holds the broker's socket, names the socket inside it, and
 * locates the broker executable. RuntimeFolder prefers the directory in XDG_RUNTIME_DIR and
 * otherwise uses a uid-suffixed folder under the temp path. It creates that folder with mode 0700,
 * then refuses it unless it is a real directory owned by this user with owner-only permissions.
 * BrokerProgram tries a series of places in turn and returns an empty string when none of them has
 * the program.
 */
#include "glue/Runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace glue {

QString RuntimeFolder(QString* error) {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    QString folder;
    if (!xdg.isEmpty() && QFileInfo(QString::fromLocal8Bit(xdg)).isDir())
        folder = QString::fromLocal8Bit(xdg) + QStringLiteral("/flockglue");
    else
        folder = QDir::tempPath() + QStringLiteral("/flockglue-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is accepted because an existing folder is not taken on trust: the checks below decide
    // whether it can be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = QStringLiteral("cannot create %1").arg(folder);
        return {};
    }
    struct stat st {};
    // lstat does not follow symlinks, so a link that points at a folder reports as a link, fails
    // S_ISDIR and is refused.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = QStringLiteral("%1 is not a folder").arg(folder);
        return {};
    }
    if (st.st_uid != ::getuid()) {
        if (error) *error = QStringLiteral("%1 belongs to another user").arg(folder);
        return {};
    }
    // chmod runs only when the permission bits differ; for example, 0755 is tightened to 0700, and
    // 0700 is left untouched.
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        if (error) *error = QStringLiteral("cannot make %1 private").arg(folder);
        return {};
    }
    return folder;
}

QString SocketPath(const QString& folder) {
    return folder + QStringLiteral("/FlockGlue.socket");
}

// Searches beside the running application, then PATH, then the compiled-in install path; the first
// executable it finds wins.
QString BrokerProgram() {
    const QString name = QStringLiteral("FlockGlue");
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + u'/' + name;
        if (QFileInfo(beside).isExecutable()) return beside;
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty()) return onPath;
#ifdef FLOCKGLUE_INSTALLED_PATH
    if (QFileInfo(QStringLiteral(FLOCKGLUE_INSTALLED_PATH)).isExecutable())
        return QStringLiteral(FLOCKGLUE_INSTALLED_PATH);
#endif
    return {};
}

}  // namespace glue
