/*
 * Carries out one send run of a message to a group. Run calls SendMailMessage, which runs Prepare,
 * then Engine, then Finish. Prepare checks the group, takes the run lock, loads block and
 * uncertain lists, statistics, logs, run file, exclusions, filters, the table cursor and
 * certificates. Finish ends the run as completed, stopped by the user or stopped by error, saving
 * the statistics and marking the run file each time. Screen decides whether the current record is
 * mailed, testing its lowercased address against blockList_, uncertain_, exclusions_ and the
 * filters.
 */
#include "sendrun/SendRun.h"

#include "core/FixedNames.h"

#include "core/ErrorLine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTime>

#include <cerrno>
#include <cstring>

#include "Engine.h"
#include "RunCursor.h"
#include "core/Helpers.h"
#include "core/IniFile.h"
#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/OpenTable.h"
#include "recbox/RecBox.h"
#include "sendrun/Certificates.h"
#include "sendrun/RecBoxRecipient.h"
#include "transfer/RecipientFilters.h"

namespace sendrun {

namespace {

const QString kTech = QStringLiteral("Tech");
const QString kAllGroups = QLatin1String(core::kAllGroups);

// The block list stores these 64-bit hashes of the UTF-8 lowercased address. The seed is fixed, so
// equal addresses always give equal keys.
quint64 AddressKey(const QString& lowerAddress) {
    const QByteArray utf8 = lowerAddress.toUtf8();
    return quint64(qHashBits(utf8.constData(), size_t(utf8.size()), 0x5f1c3a97u));
}

QString RecBoxText(const recbox::RecBox& box, const char* field) {
    return QString::fromStdString(box.Field(field).ToText()).trimmed();
}

// A record whose every field is empty, used to test a rule on its own before any recipient is
// read.
struct EmptyFilterRecord : transfer::FilterRecord {
    transfer::FieldText Value(int) const override { return {}; }
};

// The local time. The offset from UTC is looked up again at each new minute
// only (zones change offset on a minute boundary): asking the C library for
// the local time checks the zone file on every call.
QDateTime LocalNow() {
    // Both values are per thread, so each thread keeps its own offset and next lookup time without
    // locking.
    static thread_local qint64 nextLookup = 0;
    static thread_local int offset = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms >= nextLookup) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        // The next whole minute: ms 125,000 gives 180,000.
        nextLookup = (ms / 60000 + 1) * 60000;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

}  // namespace

QChar StateLetter(RunState s) {
    switch (s) {
        case RunState::Completed:
            return QLatin1Char('S');
        case RunState::StoppedByUser:
            return QLatin1Char('U');
        case RunState::StoppedByError:
            break;
    }
    // StoppedByError, and any other value, gives 'E'.
    return QLatin1Char('E');
}

QString ResultStatusText(RunState state, bool partial, qint64 sentTo) {
    switch (state) {
        case RunState::Completed:
            if (sentTo > 0)
                return partial ? QStringLiteral("Partial Send Completed Successfully")
                               : QStringLiteral("Message Successfully Mailed");
            return partial ? QStringLiteral(
                                 "Partial Send Process Complete - (NOTE: 0 Recipients Mailed)")
                           : QStringLiteral("Send Process Complete - (NOTE: 0 Recipients Mailed)");
        case RunState::StoppedByUser:
            return partial ? QStringLiteral("Partial Mailing Stopped by User")
                           : QStringLiteral("Mailing Stopped by User");
        case RunState::StoppedByError:
            break;
    }
    return partial ? QStringLiteral("Partial Mailing Terminated by Error")
                   : QStringLiteral("Mailing Terminated by Error");
}

// The window counts both of its ends. Start 11 and end 20 give a size of 10, appended after the
// group size.
QString ResultSizeText(qint64 groupSize, bool partial, qint64 start, qint64 end) {
    QString text = QString::number(groupSize);
    if (partial)
        text +=
            QStringLiteral("  - Partial Send Window Size = ") + QString::number(end - start + 1);
    return text;
}

int PauseSeconds(int index) {
    static const int seconds[] = {0, 5, 30, 60, 300, 600, 1800, 3600};
    // Index 0 means no pause, and indexes outside 0 to 7 also give 0.
    return index >= 0 && index < 8 ? seconds[index] : 0;
}

QString PauseLine(int index) {
    static const char* const lines[] = {"",
                                        "Pausing for 5 Seconds",
                                        "Pausing for 30 Seconds",
                                        "Pausing for 1 Minute",
                                        "Pausing for 5 Minutes",
                                        "Pausing for 10 Minutes",
                                        "Pausing for 30 Minutes",
                                        "Pausing for 1 Hour"};
    // The lines follow PauseSeconds index for index. Index 0 and any out-of-range index give an
    // empty string.
    return index >= 0 && index < 8 ? QString::fromLatin1(lines[index]) : QString();
}

RunEnvironment RunEnvironment::System(const QString& programFolder) {
    RunEnvironment env;
    env.programFolder = programFolder;
    if (!env.programFolder.endsWith(QLatin1Char('/'))) env.programFolder += QLatin1Char('/');
    env.iniFile = env.programFolder + QLatin1String(core::kSettingsFile);
    env.certificateFile = env.programFolder + QLatin1String(core::kCertificatesFile);
    env.secondsSinceMidnight = [] {
        const QTime t = QTime::currentTime();
        // The time is rounded to the nearest second. The % 86400 turns 23:59:59.5 and later, which
        // would round up to 86400, into 0.
        return (t.msecsSinceStartOfDay() + 500) / 1000 % 86400;
    };
    env.today = [] { return QDate::currentDate(); };
    env.pauseMilliseconds = [](int index) { return qint64(PauseSeconds(index)) * 1000; };
    return env;
}

SendRun::SendRun(mail::OutboundMessage& message, RunObserver& observer, RunEnvironment env)
    : m_(message), obs_(observer), env_(std::move(env)) {
    // Missing callbacks get defaults. Without secondsSinceMidnight the start time is 0, which
    // SaveTechInfo treats as no time to add.
    if (!env_.programFolder.endsWith(QLatin1Char('/'))) env_.programFolder += QLatin1Char('/');
    if (!env_.secondsSinceMidnight) env_.secondsSinceMidnight = [] { return 0; };
    if (!env_.today) env_.today = [] { return QDate::currentDate(); };
    if (!env_.pauseMilliseconds)
        env_.pauseMilliseconds = [](int index) { return qint64(PauseSeconds(index)) * 1000; };
    if (!env_.now) env_.now = LocalNow;
    // Prepare to Send asks for a resume through the message.
    env_.resume = env_.resume || m_.ResumeRun;
    // Resending uncertain addresses applies only when resuming, since only a resume fills
    // uncertain_.
    env_.resendUncertain = env_.resume && (env_.resendUncertain || m_.ResendUncertain);
    makeMessageId_ = env_.build.messageId;
}

SendRun::~SendRun() = default;

// --- session output ------------------------------------------------------------

void SendRun::SessionLine(const QString& line) {
    if (engine_ && engine_->Threaded()) {
        engine_->Line(0, line);
        return;
    }
    recorder_.Session(line);
    obs_.SessionLine(line);
}

void SendRun::ListLine(const QString& line) {
    obs_.ListLine(line);
}
void SendRun::Status(const QString& text) {
    obs_.Status(text);
}
void SendRun::WriteLError(const QString& text) {
    // Holding the recorder's mutex keeps this settings write apart from other work done under the
    // same mutex.
    const std::lock_guard lock(recorder_.Mutex());
    core::WriteIniValue(env_.iniFile, kTech, QStringLiteral("LError"), text);
}
void SendRun::ElapsedTimer(bool running) {
    obs_.ElapsedTimer(running);
}
void SendRun::BusyPointer(bool busy) {
    obs_.BusyPointer(busy);
}

void SendRun::Pump() {
    obs_.Pump();
}
void SendRun::Publish() {
    obs_.Counters(recorder_.Counters());
}

void SendRun::SendHeldData() {
    if (engine_) engine_->SendHeldData();
}

void SendRun::StopSending() {
    RequestStop();
    if (engine_) engine_->StopSending();
}

void SendRun::CloseLogs() {
    recorder_.Close();
}

qint64 SendRun::RecordNumber() const {
    // Record() counts from 0, while record numbers in the logs count from 1.
    return qint64(cursor_->box.Record()) + 1;
}

void SendRun::RaiseError(const QString& description, int number) {
    // The recorder's mutex guards errorRaised_ and lastError_. Only the first error of a run is
    // kept, until SendMailMessage clears errorRaised_.
    const std::lock_guard lock(recorder_.Mutex());
    if (errorRaised_) return;
    errorRaised_ = true;
    lastError_ = core::ErrorLine(QString(), description, number);
}

// --- preparation ---------------------------------------------------------------

void SendRun::LoadBlockFile(const QString& path, bool ask) {
    // A missing or empty file is not read. With ask set, the user then decides whether to go on.
    const QFileInfo fi(path);
    if (fi.isFile() && fi.size() > 0) {
        Status(QStringLiteral("Loading Recovery Information ..."));
        QFile f(path);
        bool ok = f.open(QIODevice::ReadOnly);
        QStringList carried;
        QSet<quint64> keys;
        // Lines are trimmed and lowercased, and those without '@' are skipped. An address already
        // seen in this file or already in blockList_ is taken once.
        while (ok && !f.atEnd()) {
            QByteArray line = f.readLine();
            if (line.isEmpty() && f.error() != QFileDevice::NoError) {
                ok = false;
                break;
            }
            line = line.trimmed();
            if (line.isEmpty() || !line.contains('@')) continue;
            const QString address = QString::fromUtf8(line).toLower();
            const quint64 key = AddressKey(address);
            if (keys.contains(key) || blockList_.contains(key)) continue;
            keys.insert(key);
            carried << address;
        }
        // On a read error nothing from this file joins blockList_ or carried_. With ask set, a no
        // answer stops the run, and the error is logged either way.
        if (!ok || f.error() != QFileDevice::NoError) {
            const QString text = core::ErrorLine(QString(), f.errorString(), 57);
            if (ask && !obs_.AskYesNo(QStringLiteral("ReadBlockedError: ") + text +
                                      QStringLiteral("\r\n\r\nDo you wish to continue sending?")))
                RequestStop();
            recorder_.Session(QStringLiteral("ReadBlockedError: ") + text);
            obs_.ListLine(QStringLiteral("ReadBlockedError Error: ") + text);
            return;
        }
        // carried_ keeps the addresses in file order; Prepare copies them into the new sent log.
        blockList_.unite(keys);
        carried_ << carried;
    } else if (ask &&
               !obs_.AskYesNo(QStringLiteral("Unable to open the Block/Recovery file:\r\n") + path +
                              QStringLiteral("\r\n\r\nDo you wish to continue sending?"))) {
        RequestStop();
    }
}

bool SendRun::FindInterruptedRun(const QString& logFolder) {
    // Finding no earlier run of this group, or finding one that completed, raises an error and
    // ends preparation.
    const std::optional<EarlierRun> last = LastRunOf(logFolder, m_.GroupName);
    if (!last) {
        RaiseError(QStringLiteral("No earlier run of the group \"") + m_.GroupName +
                       QStringLiteral("\" to resume in ") + logFolder,
                   53);
        return false;
    }
    if (last->phase == RunPhase::Completed) {
        RaiseError(QStringLiteral("The last run of the group \"") + m_.GroupName +
                       QStringLiteral("\" completed; there is nothing to resume"),
                   53);
        return false;
    }
    QString why;
    if (!ReadUncertain(*last, &uncertain_, &why)) {
        RaiseError(why, 57);
        return false;
    }
    // An interrupted run that mailed nobody left an empty sent log: no question.
    if (!last->sentLog.isEmpty()) LoadBlockFile(last->sentLog, false);
    // Whoever the interrupted run mailed is blocked; those it may have
    // mailed are not blocked, they are uncertain.
    for (const QString& a : std::as_const(uncertain_)) blockList_.remove(AddressKey(a));
    // BlockListOn follows whether anything is left to block, so PREVMailed only looks up keys when
    // a match is possible.
    m_.BlockListOn = !blockList_.isEmpty();
    return true;
}

void SendRun::LoadExclusionList() {
    Status(QStringLiteral("Loading Exclusion Information ..."));
    obs_.BusyPointer(true);
    try {
        groups::OpenTable table(groups::EnginePath(groups::ExclusionPath(env_.programFolder)));
        recbox::RecBox& ex = *table;
        // An empty table is not walked at all.
        if (ex.RecordCount() > 0) {
            ex.MoveFirst();
            for (;;) {
                const QString group = RecBoxText(ex, "Group");
                // Exclusions for this group and for all groups both apply; addresses are compared
                // lowercased.
                if (group == m_.GroupName || group == kAllGroups)
                    exclusions_.insert(RecBoxText(ex, "EmailAddress").toLower());
                // EOF_ is tested only after the current record has been handled, so the last
                // record is included.
                if (ex.EOF_()) break;
                ex.MoveNext();
            }
        }
        table.Close();
    } catch (const recbox::RecBoxError& e) {
        const QString text =
            core::ErrorLine(QString(), QString::fromStdString(e.Description()), e.Number());
        // A read failure asks whether to continue, and a no answer stops the run. Exclusions read
        // before the failure are kept.
        if (!obs_.AskYesNo(QStringLiteral("ReadExclusionError: ") + text +
                           QStringLiteral("\r\n\r\nDo you wish to continue sending?")))
            RequestStop();
        SessionLine(QStringLiteral("ReadExclusionError: ") + text);
    }
    obs_.BusyPointer(false);
}

// A send filter rule that is not well formed would let every recipient pass
// (a failed evaluation keeps the record); such a list stops the run before
// anything is sent.
bool SendRun::CheckSendFilters() {
    const EmptyFilterRecord empty;
    for (const QString& rule : m_.SendFilters) {
        if (rule.trimmed().isEmpty()) continue;
        // Each rule is compiled and evaluated on its own, so a failure points at that one rule,
        // and no recipient has to be read.
        const auto one = transfer::CompiledFilter::Compile({rule});
        const auto verdict = one.Evaluate(empty);
        if (verdict.Failed()) {
            const QString text =
                transfer::FilterErrorMessage(transfer::FilterHost::SendRun, one, verdict);
            SessionLine(text);
            RaiseError(QStringLiteral("The send filter \"") + rule +
                           QStringLiteral("\" is not a valid filter rule"),
                       transfer::kBadRuleErrorNumber);
            return false;
        }
    }
    return true;
}

// --- skip tests ----------------------------------------------------------------

bool SendRun::PREVMailed(const QString& lowerAddress) {
    // With the block list off there is no lookup, and the status line is left alone.
    if (!m_.BlockListOn) return false;
    Status(QStringLiteral("Checking Block/Recovery Information"));
    return blockList_.contains(AddressKey(lowerAddress));
}

bool SendRun::IsExcluded(const QString& lowerAddress) {
    if (exclusions_.isEmpty()) return false;
    Status(QStringLiteral("Checking Exclusion Information"));
    return exclusions_.contains(lowerAddress);
}

struct SendRunFilters {
    transfer::TableBinding binding;
    transfer::CompiledFilter filter;
};

bool SendRun::IsFiltered(QString& reason) {
    Status(QStringLiteral("Checking Filter List"));
    recbox::RecBox& box = cursor_->box;
    try {
        if (m_.AddedOnOrAfterOn || m_.AddedBeforeOn) {
            const recbox::Value v = box.Field("DateAdded");
            const recbox::OleDate d = v.ToDate();
            int y = 0, mo = 0, da = 0;
            d.ToCivil(y, mo, da);
            const QDate added(y, mo, da);
            // A date that converts to no valid calendar day throws. The catch below logs it and
            // keeps the record.
            if (!added.isValid())
                throw recbox::RecBoxError(recbox::err::kTypeMismatch, "Type mismatch");
            // daysTo is positive when the limit lies after the added date. Added on the 3rd with
            // on-or-after the 5th gives 2, so the record is filtered; added on the 5th gives 0 and
            // it passes.
            if (m_.AddedOnOrAfterOn && added.daysTo(m_.AddedOnOrAfter) >= 1) {
                reason = QStringLiteral("Added On/After Date Filter");
                return true;
            }
            // A record added on or after the before-date gives zero or less and is filtered: added
            // on the 5th with before the 5th gives 0.
            if (m_.AddedBeforeOn && added.daysTo(m_.AddedBefore) <= 0) {
                reason = QStringLiteral("Added Before Date Filter");
                return true;
            }
        }
        if (filters_ && !filters_->filter.IsEmpty()) {
            Status(QStringLiteral("Applying filters"));
            const transfer::RecipientCursorRecord record(box, *filters_->binding.columns);
            const auto verdict = filters_->filter.Evaluate(record);
            if (verdict.Dropped()) {
                reason = filters_->filter.RuleText(verdict.rule);
                return true;
            }
            // A rule that fails on this record is logged, and the record is kept.
            if (verdict.Failed()) {
                SessionLine(transfer::FilterErrorMessage(transfer::FilterHost::SendRun,
                                                         filters_->filter, verdict));
            }
        }
    } catch (const recbox::RecBoxError& e) {
        SessionLine(core::ErrorLine(QStringLiteral("IsFilteredError: "),
                                    QString::fromStdString(e.Description()), e.Number()));
    }
    return false;
}

// Returns true when the current record is to be mailed. Deleted records are passed over without a
// log line, and so is any address not in onlyRecipients when that set is given. remove takes a
// matched address out of the set, so a later record with the same address is passed over too.
bool SendRun::Screen(const QString& address, const QString& lower) {
    // A resend passes over everyone it is not for, and mails an address at
    // most once.
    if (cursor_->Deleted() || (env_.onlyRecipients && !env_.onlyRecipients->remove(lower)))
        return false;
    QString reason;
    const qint64 record = RecordNumber();
    // The tests run in this order, and the first that holds decides: blocked, uncertain, excluded,
    // filtered.
    if (PREVMailed(lower)) {
        recorder_.Skipped(address, record, Outcome::Blocked, QString());
    } else if (!uncertain_.isEmpty() && uncertain_.contains(lower)) {
        // Listed each time; mailed again only when the user asked for it.
        recorder_.Uncertain(address, record);
        // An uncertain address being resent is logged as uncertain and still mailed, and the
        // counters are not published here.
        if (env_.resendUncertain) return true;
    } else if (IsExcluded(lower)) {
        recorder_.Skipped(address, record, Outcome::Excluded, QString());
    } else if (IsFiltered(reason)) {
        recorder_.Skipped(address, record, Outcome::Filtered, reason);
    } else {
        return true;
    }
    // Each skipped record publishes the counters; a record to be mailed does not publish here.
    Publish();
    return false;
}

// --- the run -------------------------------------------------------------------

RunState SendRun::Run() {
    const bool completed = SendMailMessage();
    obs_.ElapsedTimer(false);
    if (completed) SessionLine(QStringLiteral("Send Completed"));
    CloseLogs();
    // The logs are closed before the lock is released, so another run that takes the lock next
    // finds them closed.
    lock_.Release();
    return state_;
}

bool SendRun::SendMailMessage() {
    // Each call starts with no stop request and no error, and forgets any certificate rejected in
    // an earlier call.
    ClearStop();
    errorRaised_ = false;
    lastError_.clear();
    rejected_ = {};
    Step step = Step::StopError;
    try {
        if (Prepare(step)) {
            Engine engine(*this);
            // engine_ points at the Engine on the stack only while it runs. Each catch clears it,
            // so SessionLine and StopSending never reach a destroyed engine.
            engine_ = &engine;
            step = engine.Run();
            engine_ = nullptr;
        }
    } catch (const recbox::RecBoxError& e) {
        engine_ = nullptr;
        RaiseError(QString::fromStdString(e.Description()), e.Number());
        step = Step::StopError;
    } catch (const mail::RecipientReadError& e) {
        engine_ = nullptr;
        RaiseError(QString::fromStdString(e.what()), e.number);
        step = Step::StopError;
    } catch (const std::exception& e) {
        engine_ = nullptr;
        RaiseError(QString::fromLocal8Bit(e.what()), 51);
        step = Step::StopError;
    }
    return Finish(step);
}

bool SendRun::Prepare(Step& next) {
    // Each early false return leaves next at StopError, so Finish takes the error path. Only a
    // stop request seen at the end gives StopUser.
    next = Step::StopError;
    // The group file.
    const QString groupPath = groups::TablePath(env_.programFolder, m_.GroupName);
    // An invalid group is shown to the user but not raised as the run's error, and Prepare returns
    // before taking the lock.
    if (!groups::IsTargetGroupName(m_.GroupName) || !QFileInfo(groupPath).isFile()) {
        obs_.ShowError(m_.GroupName + QStringLiteral(" no longer appears to be a valid Group."));
        lastError_ = m_.GroupName + QStringLiteral(" no longer appears to be a valid Group.");
        return false;
    }

    // The log folder, and the lock that keeps a second run from it.
    const QString logFolder = LogFolder(env_.programFolder);
    groups::MakePrivateFolder(logFolder);
    QString lockError;
    // The lock is taken before any earlier run's files are read or renamed, so a second run never
    // works on the same folder alongside this one.
    if (!lock_.Acquire(logFolder, &lockError)) {
        obs_.ShowError(lockError);
        lastError_ = lockError;
        return false;
    }

    blockList_.clear();
    carried_.clear();
    uncertain_.clear();
    if (env_.resume) {
        Status(QStringLiteral("Loading Recovery Information"));
        if (!FindInterruptedRun(logFolder)) return false;
        Status(QString());
    }
    // A named block file is read even when resuming. With BlockListOn set but no file named on a
    // fresh run, LoadBlockFile finds no file and asks whether to go on.
    if (!m_.BlockFile.isEmpty() || (m_.BlockListOn && !env_.resume)) {
        Status(QStringLiteral("Loading Block/Recovery Information"));
        obs_.BusyPointer(true);
        LoadBlockFile(m_.BlockFile, true);
        obs_.BusyPointer(false);
        Status(QString());
    }
    // From here BlockListOn says whether anything was actually loaded, whatever the message said
    // before.
    m_.BlockListOn = !blockList_.isEmpty();

    // These are the totals before this run; SaveTech writes them plus this run's counts.
    stats_ = ReadRunStatistics(env_.iniFile);
    // The last run's error is cleared; a settings file without one is not
    // rewritten (and synced) for nothing.
    if (!core::ReadIniValue(env_.iniFile, kTech, QStringLiteral("LError"), QString()).isEmpty())
        core::WriteIniValue(env_.iniFile, kTech, QStringLiteral("LError"), QString());
    recorder_.SetRun(m_.GroupName, env_.now, env_.syncEachSentLine);
    QString openError;
    const bool open = recorder_.Open(logFolder, &openError);
    // The run file is written even when the logs failed to open, so that EndRunFile can later mark
    // the run failed.
    runFile_ = WriteRunFile(logFolder, m_.GroupName, RunPhase::Sending);
    Status(QString());
    RunCounters start;
    start.total = m_.GroupSize;
    recorder_.SetCounters(start);
    Publish();
    if (!open) {
        RaiseError(openError, 75);
        return false;
    }
    // Who got the message in the runs before this one stays in the sent log
    // (not in the journal: this run delivered nothing to them).
    if (!carried_.isEmpty()) {
        // Addresses carried from the block file go into the new sent log before anything is sent.
        const bool ok = recorder_.Carry(carried_);
        carried_.clear();
        if (!ok) {
            RaiseError(recorder_.WriteError(), recorder_.WriteErrorNumber());
            return false;
        }
    }

    // The exclusion cache.
    exclusions_.clear();
    if (QFileInfo(groups::ExclusionPath(env_.programFolder)).isFile()) {
        LoadExclusionList();
        Status(QString());
    }

    // Send filters.
    if (!CheckSendFilters()) return false;
    filters_ = std::make_unique<SendRunFilters>();
    filters_->binding = transfer::RecipientTableBinding();
    filters_->filter =
        transfer::CompiledFilter::Compile(m_.SendFilters, filters_->binding.resolver);

    // The group table, walked by our own cursor.
    cursor_ = std::make_unique<Cursor>(groups::EnginePath(groupPath));
    cursor_->Open();
    {
        RunCounters c = recorder_.Counters();
        // The cursor's record count replaces the group size taken from the message.
        c.total = cursor_->Count();
        recorder_.SetCounters(c);
        Publish();
        // A partial send counts from its first record on.
        if (m_.PartialSend) c.position = std::max<int32_t>(1, m_.PartialStart) - 1;
        recorder_.SetCounters(c);
    }

    // The connections read the message at once.
    if (m_.TextEncodingName == QLatin1String("printed"))
        m_.TextEncodingName = QStringLiteral("print");
    // As with the text part, an HTML encoding named "printed" becomes "print".
    if (m_.HtmlEncodingName == QLatin1String("printed"))
        m_.HtmlEncodingName = QStringLiteral("print");
    // Accepted certificates are loaded only when env_.connection.trust is unset and a certificate
    // file is set. trust_ is emptied first, so nothing loaded in an earlier run stays.
    if (!env_.connection.trust && !env_.certificateFile.isEmpty()) {
        trust_ = {};
        trust_.Load(env_.certificateFile);  // none accepted yet: no file
    }

    startSeconds_ = env_.secondsSinceMidnight();
    // A stop asked for during preparation ends the run as stopped by the user, before anything is
    // sent.
    if (Stop()) {
        next = Step::StopUser;
        return false;
    }
    return true;
}

void SendRun::PartialStarted() {
    obs_.PartialLabel(QStringLiteral("Partial Send Enabled"));
    SessionLine(QStringLiteral("** Partial Send Started at Recipient # ") +
                QString::number(std::max<int32_t>(1, m_.PartialStart)));
}

// --- ends ----------------------------------------------------------------------

void SendRun::EndRunFile(RunPhase phase) {
    // Only a run file written at the start is updated, and only once, since runFile_ is then
    // cleared.
    if (runFile_) WriteRunFile(recorder_.Logs().Folder(), m_.GroupName, phase);
    runFile_ = false;
}

bool SendRun::Finish(Step how) {
    // A raised error turns any outcome, even Complete, into an error stop.
    if (errorRaised_) how = Step::StopError;
    cursor_.reset();
    blockList_.clear();
    exclusions_.clear();
    uncertain_.clear();
    // counters_ is the snapshot SaveTech reports, taken after the cursor and lookup sets are
    // released.
    counters_ = recorder_.Counters();
    if (how == Step::Complete) {
        obs_.ElapsedTimer(false);
        SaveTech(QStringLiteral("Success"));
        Status(QStringLiteral("Disconnected from Server"));
        // On completion the logs are synced; the stop paths close them instead.
        recorder_.Sync();
        EndRunFile(RunPhase::Completed);
        state_ = RunState::Completed;
        return true;
    }
    if (how == Step::StopUser) {
        StopByUser();
    } else {
        StopByError();
    }
    return false;
}

void SendRun::StopByUser() {
    SessionLine(QStringLiteral("Send Stopped by User"));
    CloseLogs();
    SaveTech(QStringLiteral("Stopped By User"));
    EndRunFile(RunPhase::Stopped);
    state_ = RunState::StoppedByUser;
}

void SendRun::StopByError() {
    // A run refused at its start (another run sends from this data folder)
    // leaves the logs and the statistics as they are.
    if (!lock_.Held()) {
        state_ = RunState::StoppedByError;
        return;
    }
    SessionLine(QStringLiteral("Send Stopped by Error"));
    // The run's first raised error goes to the session log and to LError in the settings file.
    if (errorRaised_) {
        SessionLine(QStringLiteral("Sending Error: ") + lastError_);
        WriteLError(lastError_);
    }
    SaveTech(QStringLiteral("Send Stopped by Error"));
    CloseLogs();
    EndRunFile(RunPhase::Failed);
    state_ = RunState::StoppedByError;
}

bool SendRun::AcceptRejectedCertificate(QString* error) {
    QString why;
    // rejected_ is reset by each SendMailMessage, so only a certificate rejected in the latest run
    // can be accepted.
    if (rejected_.IsNull()) {
        why = QStringLiteral("No certificate was rejected.");
    } else if (env_.certificateFile.isEmpty()) {
        why = QStringLiteral("No file to keep accepted certificates in.");
    } else {
        if (AcceptCertificate(env_.certificateFile, rejected_.host, rejected_.sha256Hex, &why))
            return true;
    }
    if (error) *error = why;
    return false;
}

void SendRun::SaveTech(const QString& action) {
    RunOutcome run;
    run.action = action;
    run.sent = counters_.sentTo;
    run.errors = counters_.errors;
    run.bulk = m_.BulkMode;
    run.startSeconds = startSeconds_;
    run.date = env_.today();
    // stats_ holds the totals read in Prepare, so the saved totals are those plus this run's
    // counts.
    SaveTechInfo(env_.iniFile, stats_, run);
}

}  // namespace sendrun
