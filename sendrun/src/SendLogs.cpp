/*
 * Manages the five text logs of a send run: where they live, how lines reach the disk, and what
 * becomes of the previous run's files. Each LogFile owns a raw descriptor, escapes control
 * characters and ends every line with CRLF. Lines are buffered up to 64 KiB unless the file writes
 * through. SendLogs::Open first gives the previous run's logs, journal, in-flight list and run
 * file dated names sharing one stamp and repeat number. It then prunes runs beyond kKeptRuns and
 * only then truncates and opens fresh logs. EarlierLogs lists the dated logs newest first.
 */
#include "sendrun/SendLogs.h"

#include "core/FixedNames.h"

#include "sendrun/DeliveryJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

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
    // An exact match comes first, then the first entry, hidden ones included, that matches when
    // case is ignored. Failing both, the name is returned as given, so a new file gets that
    // spelling.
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
        {core::kSessionLog, "Session Log"},
        {core::kSentLog, "Sent Log"},
        {core::kRecipientErrorLog, "Recipient Error Log"},
        {core::kExclusionLog, "Exclusion Log"},
        {core::kFiltersLog, "Filtered Log"},
    }};
    return files;
}

QString LogFolder(const QString& programFolder) {
    QString folder = programFolder;
    // Both the program folder and the resolved log folder end in '/', so file names can be
    // appended directly.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    QString path = ResolveNoCase(folder, QLatin1String(core::kLogFolder));
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

bool LogFile::Open(const QString& path, bool writeThrough) {
    // Closing first flushes and syncs any file still open before fd_ is reused.
    Close();
    lastErrno_ = 0;
    writeThrough_ = writeThrough;
    const QByteArray native = QFile::encodeName(path);
    // O_TRUNC empties an existing log, so its earlier contents must already have been renamed.
    // O_NOFOLLOW refuses a symbolic link.
    fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        lastErrno_ = errno;
        return false;
    }
    onDisk_ = false;
    return true;
}

bool LogFile::WriteAll(const char* data, size_t size) {
    // Any new bytes mean the file is no longer known to be on disk, so the next Sync will call
    // fdatasync.
    if (size > 0) onDisk_ = false;
    // write may take only part of the data, so the loop carries on from where it stopped. EINTR
    // retries, and a zero-byte write is reported as EIO so the loop cannot spin forever.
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

// Replaces C0 controls (below 0x20) and DEL through the C1 range (0x7f to 0x9f) with \xHH, so no
// value can break a log line. A tab becomes "\x09" and U+0085 becomes "\x85". Text without
// controls is returned as it is.
QString EscapeControls(const QString& line) {
    auto control = [](char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); };
    const qsizetype n = line.size();
    const QChar* p = line.constData();
    qsizetype i = 0;
    while (i < n && !control(p[i].unicode())) ++i;
    if (i == n) return line;
    // Two hex digits are enough, because every control character here is at most 0x9f.
    static const char kHex[] = "0123456789ABCDEF";
    QString out = line.left(i);
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (!control(c)) {
            out += p[i];
            continue;
        }
        out += QLatin1String("\\x");
        out += QLatin1Char(kHex[(c >> 4) & 0xf]);
        out += QLatin1Char(kHex[c & 0xf]);
    }
    return out;
}

bool LogFile::WriteLine(const QString& line) {
    if (fd_ < 0) return false;
    QByteArray bytes = EscapeControls(line).toUtf8();
    bytes.append("\r\n", 2);
    // A write-through file writes each line straight away. Other files keep lines in buffer_ until
    // it reaches kBufferLimit or Flush is called.
    if (writeThrough_) return WriteAll(bytes.constData(), size_t(bytes.size()));
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferLimit) return Flush();
    return true;
}

bool LogFile::Flush() {
    if (fd_ < 0) return false;
    if (buffer_.isEmpty()) return true;
    const bool ok = WriteAll(buffer_.constData(), size_t(buffer_.size()));
    // The buffer is emptied whether or not the write succeeded; a failure leaves its errno in
    // lastErrno_.
    buffer_.clear();
    return ok;
}

bool LogFile::Sync() {
    if (!Flush()) return false;
    // Nothing has been written since the last fdatasync, so no new one is needed.
    if (onDisk_) return true;
    if (::fdatasync(fd_) != 0) {
        lastErrno_ = errno;
        return false;
    }
    onDisk_ = true;
    return true;
}

void LogFile::Close() {
    if (fd_ < 0) return;
    Flush();
    // Failures while closing are not reported.
    if (!onDisk_) ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

namespace {
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH.mm.ss");

// "<stem> <stamp><ext>" or "<stem> <stamp> (<n>)<ext>".
QString DatedName(const QString& stem, const QString& stamp, int repeat,
                  const QString& ext = QStringLiteral(".log")) {
    // Stem "x", stamp S, repeat 2 and extension ".csv" give "x S (2).csv". Repeat 1 adds no
    // number.
    QString name = stem + QLatin1Char(' ') + stamp;
    if (repeat > 1) name += QStringLiteral(" (") + QString::number(repeat) + QLatin1Char(')');
    return name + ext;
}
}  // namespace

std::vector<EarlierLog> EarlierLogs(const QString& logFolder) {
    // stem, blank, date and time, an optional " (n)", ".log"
    static const QRegularExpression pattern(
        QStringLiteral(
            "^(.+) (\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d)(?: \\((\\d{1,6})\\))?\\.log$"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<std::pair<EarlierLog, int>> found;  // the log and its place in LogFiles()
    const QStringList names = QDir(logFolder).entryList(QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch()) continue;
        // The stem is matched, ignoring case, against each log's base name. A stem that names no
        // log, or a date that does not exist, leaves the file out.
        int kind = -1;
        for (int i = 0; i < kLogCount; ++i)
            if (m.captured(1).compare(
                    QFileInfo(QString::fromLatin1(LogFiles()[size_t(i)].file)).completeBaseName(),
                    Qt::CaseInsensitive) == 0)
                kind = i;
        const QDateTime when = QDateTime::fromString(m.captured(2), kStampFormat);
        if (kind < 0 || !when.isValid()) continue;
        EarlierLog log;
        log.fileName = name;
        log.label = QString::fromLatin1(LogFiles()[size_t(kind)].label);
        log.when = when;
        log.repeat = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
        found.push_back({log, kind});
    }
    // Newest stamp first, then the higher repeat, then the order of LogFiles(), so the files of
    // one run lie next to each other.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first.when != b.first.when) return a.first.when > b.first.when;
        if (a.first.repeat != b.first.repeat) return a.first.repeat > b.first.repeat;
        return a.second < b.second;
    });
    std::vector<EarlierLog> logs;
    logs.reserve(found.size());
    for (auto& f : found) logs.push_back(std::move(f.first));
    return logs;
}

void KeepPreviousLogs(const QString& logFolder) {
    // The five logs and the journal of the run that ended last.
    QStringList files;
    for (const LogInfo& info : LogFiles()) files << QString::fromLatin1(info.file);
    files << QString::fromLatin1(kJournalFile) << QString::fromLatin1(kInFlightFile)
          << QString::fromLatin1(kRunFile);
    // Only existing, non-empty files are renamed; empty ones stay where they are.
    QStringList stems, exts, paths;
    QDateTime latest;
    for (const QString& name : std::as_const(files)) {
        const QString path = ResolveNoCase(logFolder, name);
        const QFileInfo fi(path);
        if (!fi.isFile() || fi.size() == 0) continue;
        stems << fi.completeBaseName();
        exts << QLatin1Char('.') + fi.suffix();
        paths << path;
        // The stamp is the latest modification time among these files, so all of them share it.
        if (!latest.isValid() || fi.lastModified() > latest) latest = fi.lastModified();
    }
    if (!paths.isEmpty()) {
        const QString stamp = latest.toString(kStampFormat);
        // One repeat number for the whole run, free for all of its files.
        auto taken = [&](int repeat) {
            for (const QString& name : std::as_const(files)) {
                const QFileInfo fi(name);
                if (QFileInfo::exists(logFolder + DatedName(fi.completeBaseName(), stamp, repeat,
                                                            QLatin1Char('.') + fi.suffix())))
                    return true;
            }
            return false;
        };
        int repeat = 1;
        while (taken(repeat)) ++repeat;
        // A failed rename is not reported; that file keeps its current name.
        for (qsizetype i = 0; i < paths.size(); ++i)
            QFile::rename(paths[i], logFolder + DatedName(stems[i], stamp, repeat, exts[i]));
    }
    // Only the latest runs keep their copies, journal included.
    int runs = 0;
    QDateTime runWhen;
    int runRepeat = 0;
    // Runs are told apart by stamp and repeat, in the newest-first order of EarlierLogs, so
    // everything after the kKeptRuns-th run is removed. A run counts here only when at least one
    // of its dated .log files exists.
    for (const EarlierLog& log : EarlierLogs(logFolder)) {
        if (log.when != runWhen || log.repeat != runRepeat) {
            ++runs;
            runWhen = log.when;
            runRepeat = log.repeat;
        }
        if (runs > kKeptRuns) {
            QFile::remove(logFolder + log.fileName);
            // The journal, in-flight list and run file of a removed run go with it, found by the
            // same stamp and repeat.
            for (const char* extra : {kJournalFile, kInFlightFile, kRunFile}) {
                const QFileInfo fi(QString::fromLatin1(extra));
                QFile::remove(logFolder + DatedName(fi.completeBaseName(),
                                                    log.when.toString(kStampFormat), log.repeat,
                                                    QLatin1Char('.') + fi.suffix()));
            }
        }
    }
}

bool SendLogs::Open(const QString& logFolder, QString* error) {
    folder_ = logFolder;
    // Renaming the previous run's files has to come before the loop below truncates the logs.
    KeepPreviousLogs(logFolder);
    bool ok = true;
    for (int i = 0; i < kLogCount; ++i) {
        const QString path = Path(LogKind(i));
        // Only the Sent log writes through, so each of its lines is handed to the file as soon as
        // it is written.
        if (!files_[size_t(i)].Open(path, LogKind(i) == LogKind::Sent)) {
            // Every log is tried even after a failure. Only the first failure is reported, and
            // error may be null.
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
        // Only the Sent log is synced to disk; the other logs are just flushed.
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
