#include "sendrun/SendLogs.h"

#include "sendrun/DeliveryJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sendrun {

namespace {
constexpr qsizetype kBufferLimit = 64 * 1024;

// The entry of `folder` (ending in "/") named `name` in any letter case, else
// folder + name.
QString ResolveNoCase(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (dir.exists(name)) return folder + name;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return folder + e;
    return folder + name;
}
}  // namespace

const std::array<LogInfo, kLogCount>& LogFiles() {
    static const std::array<LogInfo, kLogCount> files = {{
        {"session.log", "Session Log"},
        {"sent.log", "Sent Log"},
        {"recipient errors.log", "Recipient Error Log"},
        {"exclusion.log", "Exclusion Log"},
        {"filters.log", "Filtered Log"},
    }};
    return files;
}

QString LogFolder(const QString& programFolder) {
    QString folder = programFolder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QString path = ResolveNoCase(folder, QStringLiteral("Logs"));
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

bool LogFile::Open(const QString& path, bool writeThrough) {
    Close();
    lastErrno_ = 0;
    writeThrough_ = writeThrough;
    const QByteArray native = QFile::encodeName(path);
    fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        lastErrno_ = errno;
        return false;
    }
    return true;
}

bool LogFile::WriteAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            return false;
        }
        if (n == 0) {
            lastErrno_ = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool LogFile::WriteLine(const QString& line) {
    if (fd_ < 0) return false;
    QByteArray bytes = line.toUtf8();
    bytes.append("\r\n", 2);
    if (writeThrough_) return WriteAll(bytes.constData(), size_t(bytes.size()));
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferLimit) return Flush();
    return true;
}

bool LogFile::Flush() {
    if (fd_ < 0) return false;
    if (buffer_.isEmpty()) return true;
    const bool ok = WriteAll(buffer_.constData(), size_t(buffer_.size()));
    buffer_.clear();
    return ok;
}

bool LogFile::Sync() {
    if (!Flush()) return false;
    if (::fdatasync(fd_) != 0) {
        lastErrno_ = errno;
        return false;
    }
    return true;
}

void LogFile::Close() {
    if (fd_ < 0) return;
    Flush();
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

void KeepPreviousLogs(const QString& logFolder) {
    QStringList names;
    for (const LogInfo& info : LogFiles()) names << QString::fromLatin1(info.file);
    names << QString::fromLatin1(kJournalFile);
    for (const QString& name : std::as_const(names)) {
        const QString path = ResolveNoCase(logFolder, name);
        const QFileInfo fi(path);
        if (!fi.isFile() || fi.size() == 0) continue;
        const QString stem = fi.completeBaseName();
        const QString ext = QLatin1Char('.') + fi.suffix();
        const QString stamp = fi.lastModified().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
        QString target = logFolder + stem + QLatin1Char(' ') + stamp + ext;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = logFolder + stem + QLatin1Char(' ') + stamp + QStringLiteral(" (") +
                     QString::number(n) + QLatin1Char(')') + ext;
        QFile::rename(path, target);
    }
}

bool SendLogs::Open(const QString& logFolder, QString* error) {
    folder_ = logFolder;
    KeepPreviousLogs(logFolder);
    bool ok = true;
    for (int i = 0; i < kLogCount; ++i) {
        const QString path = Path(LogKind(i));
        if (!files_[size_t(i)].Open(path, LogKind(i) == LogKind::Sent)) {
            if (ok && error)
                *error = path + QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(files_[size_t(i)].LastError()));
            ok = false;
        }
    }
    return ok;
}

QString SendLogs::Path(LogKind kind) const {
    return ResolveNoCase(folder_, QString::fromLatin1(LogFiles()[size_t(kind)].file));
}

bool SendLogs::Write(LogKind kind, const QString& line) {
    return files_[size_t(kind)].WriteLine(line);
}

void SendLogs::Sync() {
    for (int i = 0; i < kLogCount; ++i) {
        if (!files_[size_t(i)].IsOpen()) continue;
        if (LogKind(i) == LogKind::Sent)
            files_[size_t(i)].Sync();
        else
            files_[size_t(i)].Flush();
    }
}

void SendLogs::Close() {
    for (LogFile& f : files_) f.Close();
}

}  // namespace sendrun
