/*
 * Records which group a send run is for and how it ended, finds that record again for an earlier
 * run, and rebuilds which addresses that run may or may not have mailed. RunLock holds an
 * exclusive flock on a file in the log folder, so only one run sends at a time. WriteRunFile
 * writes the current run file. LastRunOf looks at that file first, then at the dated sets that
 * KeepPreviousLogs leaves, newest first. ReadUncertain turns the chosen run's delivery journal and
 * in-flight list into a set of lowercased uncertain addresses.
 */
#include "sendrun/RunRecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/AtomicFile.h"
#include "sendrun/DeliveryJournal.h"
#include "sendrun/SendLogs.h"

namespace sendrun {

bool RunLock::Acquire(const QString& logFolder, QString* error) {
    // Releasing first means a second Acquire on the same object does not leave the old descriptor
    // open.
    Release();
    const QString path = logFolder + QString::fromLatin1(kLockFile);
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail when a symbolic link stands in place of the lock file. A new file
    // is readable only by its owner.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("Unable to open ") + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // LOCK_NB makes a lock already held elsewhere fail at once with EWOULDBLOCK instead of
    // waiting. On any failure the descriptor is closed and fd_ stays unset.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            *error = QStringLiteral(
                "Another send run is sending from this data folder (a sending window or "
                "flockpost-cli send). Only one run sends at a time: wait until it has ended, "
                "then send again.");
        } else {
            *error = QStringLiteral("Unable to lock ") + path + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(e));
        }
        return false;
    }
    // The lock lasts as long as fd_ stays open; Release unlocks it and closes the descriptor.
    fd_ = fd;
    return true;
}

void RunLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

namespace {
// Failed, and any value outside the enum, give "failed".
const char* PhaseWord(RunPhase phase) {
    switch (phase) {
        case RunPhase::Sending:
            return "sending";
        case RunPhase::Completed:
            return "completed";
        case RunPhase::Stopped:
            return "stopped";
        case RunPhase::Failed:
            break;
    }
    return "failed";
}

// Reads a run file; false when it is not one.
bool ReadRunFile(const QString& path, EarlierRun* run) {
    QFile f(path);
    // A file larger than 64 KiB, or one that cannot be read, does not count as a run file.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024) return false;
    bool haveGroup = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Each line splits at its first '=', so a value may itself contain '='. Lines without one
        // are ignored, and a later key overrides an earlier one.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq), value = line.mid(eq + 1);
        if (key == QLatin1String("Group")) {
            run->group = value;
            haveGroup = true;
        } else if (key == QLatin1String("State")) {
            // A State value that names no ended phase reads as Sending.
            run->phase = RunPhase::Sending;
            for (RunPhase p : {RunPhase::Completed, RunPhase::Stopped, RunPhase::Failed})
                if (value == QLatin1String(PhaseWord(p))) run->phase = p;
        }
    }
    // Only a Group line makes the file a run file. Without a State line, phase keeps whatever
    // value it had.
    return haveGroup;
}

QString IfFile(const QString& path) {
    return QFileInfo(path).isFile() ? path : QString();
}
}  // namespace

bool WriteRunFile(const QString& logFolder, const QString& group, RunPhase phase) {
    // Control characters in the group name are escaped, so the name cannot spill onto a second
    // line.
    const QByteArray text =
        "Group=" + EscapeControls(group).toUtf8() + "\r\nState=" + PhaseWord(phase) + "\r\n";
    // The result is true when WriteFileAtomically returns a false value.
    return !core::WriteFileAtomically(logFolder + QString::fromLatin1(kRunFile), text);
}

std::optional<EarlierRun> LastRunOf(const QString& logFolder, const QString& group) {
    // The current logs.
    EarlierRun current;
    // The undated current run file wins whenever it names this group, whatever dated sets exist.
    if (ReadRunFile(logFolder + QString::fromLatin1(kRunFile), &current)) {
        if (current.group == group) {
            // Entry 1 of LogFiles() is the Sent Log. A file that does not exist leaves its path
            // empty.
            current.sentLog = IfFile(logFolder + QString::fromLatin1(LogFiles()[1].file));
            current.journal = IfFile(logFolder + QString::fromLatin1(kJournalFile));
            current.inFlight = IfFile(logFolder + QString::fromLatin1(kInFlightFile));
            return current;
        }
    }
    // The dated sets, newest first: "run <stamp>[ (n)].ini".
    static const QRegularExpression pattern(QStringLiteral(
        "^run (\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d)( \\(\\d{1,6}\\))?\\.ini$"));
    struct Set {
        QDateTime when;
        int repeat;
        QString suffix;  // " <stamp>[ (n)]"
    };
    std::vector<Set> sets;
    for (const QString& name : QDir(logFolder).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch()) continue;
        const QDateTime when =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
        // The repeat comes from the " (n)" suffix: " (12)" loses its first two characters and its
        // last one, giving 12. No suffix means repeat 1.
        const int repeat = m.captured(2).isEmpty() ? 1 : m.captured(2).mid(2).chopped(1).toInt();
        sets.push_back({when, repeat, QLatin1Char(' ') + m.captured(1) + m.captured(2)});
    }
    // Newest stamp first. At the same stamp the higher repeat comes first, since KeepPreviousLogs
    // always takes the lowest free repeat.
    std::sort(sets.begin(), sets.end(), [](const Set& a, const Set& b) {
        return a.when != b.when ? a.when > b.when : a.repeat > b.repeat;
    });
    // The first set whose run file reads and names this group is returned. Any of its other files
    // may be missing, leaving that path empty.
    for (const Set& s : sets) {
        EarlierRun run;
        if (!ReadRunFile(logFolder + QStringLiteral("run") + s.suffix + QStringLiteral(".ini"),
                         &run) ||
            run.group != group)
            continue;
        run.sentLog =
            IfFile(logFolder + QStringLiteral("sent") + s.suffix + QStringLiteral(".log"));
        run.journal =
            IfFile(logFolder + QStringLiteral("delivery") + s.suffix + QStringLiteral(".csv"));
        run.inFlight =
            IfFile(logFolder + QStringLiteral("in flight") + s.suffix + QStringLiteral(".log"));
        return run;
    }
    return std::nullopt;
}

bool ReadUncertain(const EarlierRun& run, QSet<QString>* uncertain, QString* error) {
    uncertain->clear();
    // The last outcome of each address that says whether its message went.
    QHash<QString, QString> last;
    // With no journal, last stays empty, and every address in the in-flight list becomes
    // uncertain.
    if (!run.journal.isEmpty()) {
        QFile f(run.journal);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Unable to read the delivery journal ") + run.journal +
                     QStringLiteral(": ") + f.errorString();
            return false;
        }
        QList<QStringList> rows;
        QString why;
        if (!ParseCsv(f.readAll(), &rows, &why)) {
            *error = run.journal + QStringLiteral(" is not a delivery journal: ") + why;
            return false;
        }
        const QStringList columns = JournalColumns();
        // The header row must equal JournalColumns() exactly, column for column.
        if (rows.isEmpty() || rows.first() != columns) {
            *error = run.journal + QStringLiteral(" is not a delivery journal");
            return false;
        }
        const qsizetype addressCol = columns.indexOf(QStringLiteral("Address"));
        const qsizetype outcomeCol = columns.indexOf(QStringLiteral("Outcome"));
        // Outcomes not in this list leave an address's last outcome as it was.
        const QStringList telling = {OutcomeText(Outcome::Sent), OutcomeText(Outcome::Refused),
                                     OutcomeText(Outcome::TemporaryFailure),
                                     OutcomeText(Outcome::ConnectionLost),
                                     OutcomeText(Outcome::Uncertain)};
        for (qsizetype r = 1; r < rows.size(); ++r) {
            const QStringList& row = rows[r];
            // A row with a different number of columns is skipped. Otherwise each telling row
            // overwrites the one before, so the row furthest down the file wins.
            if (row.size() != columns.size()) continue;
            if (telling.contains(row[outcomeCol]))
                last.insert(row[addressCol].trimmed().toLower(), row[outcomeCol]);
        }
    }
    const QString uncertainWord = OutcomeText(Outcome::Uncertain);
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        if (it.value() == uncertainWord) uncertain->insert(it.key());
    // An in-flight file that cannot be opened is passed over without an error.
    if (!run.inFlight.isEmpty()) {
        QFile f(run.inFlight);
        if (f.open(QIODevice::ReadOnly)) {
            const QString lost = OutcomeText(Outcome::ConnectionLost);
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine()).trimmed();
                const qsizetype space = line.indexOf(QLatin1Char(' '));
                if (space <= 0) continue;
                // The address is everything after the first space, lowercased. A line with no
                // space is ignored.
                const QString address = line.mid(space + 1).toLower();
                const auto found = last.constFind(address);
                // An in-flight address is uncertain when it has no telling outcome in the journal,
                // or when its last one is ConnectionLost. The line "7 A@B", with no journal row
                // for a@b, adds a@b.
                if (found == last.cend() || found.value() == lost) uncertain->insert(address);
            }
        }
    }
    return true;
}

}  // namespace sendrun
