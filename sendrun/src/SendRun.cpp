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

quint64 AddressKey(const QString& lowerAddress) {
    const QByteArray utf8 = lowerAddress.toUtf8();
    return quint64(qHashBits(utf8.constData(), size_t(utf8.size()), 0x5f1c3a97u));
}

QString RecBoxText(const recbox::RecBox& box, const char* field) {
    return QString::fromStdString(box.Field(field).ToText()).trimmed();
}

struct EmptyFilterRecord : transfer::FilterRecord {
    transfer::FieldText Value(int) const override { return {}; }
};

// The local time. The offset from UTC is looked up again at each new minute
// only (zones change offset on a minute boundary): asking the C library for
// the local time checks the zone file on every call.
QDateTime LocalNow() {
    static thread_local qint64 nextLookup = 0;
    static thread_local int offset = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms >= nextLookup) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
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

QString ResultSizeText(qint64 groupSize, bool partial, qint64 start, qint64 end) {
    QString text = QString::number(groupSize);
    if (partial)
        text +=
            QStringLiteral("  - Partial Send Window Size = ") + QString::number(end - start + 1);
    return text;
}

int PauseSeconds(int index) {
    static const int seconds[] = {0, 5, 30, 60, 300, 600, 1800, 3600};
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
        return (t.msecsSinceStartOfDay() + 500) / 1000 % 86400;
    };
    env.today = [] { return QDate::currentDate(); };
    env.pauseMilliseconds = [](int index) { return qint64(PauseSeconds(index)) * 1000; };
    return env;
}

SendRun::SendRun(mail::OutboundMessage& message, RunObserver& observer, RunEnvironment env)
    : m_(message), obs_(observer), env_(std::move(env)) {
    if (!env_.programFolder.endsWith(QLatin1Char('/'))) env_.programFolder += QLatin1Char('/');
    if (!env_.secondsSinceMidnight) env_.secondsSinceMidnight = [] { return 0; };
    if (!env_.today) env_.today = [] { return QDate::currentDate(); };
    if (!env_.pauseMilliseconds)
        env_.pauseMilliseconds = [](int index) { return qint64(PauseSeconds(index)) * 1000; };
    if (!env_.now) env_.now = LocalNow;
    // Note each Message-ID as it is made, for the journal.
    makeMessageId_ = env_.build.messageId;
    if (auto makeId = env_.build.messageId) {
        env_.build.messageId = [this, makeId](const QString& sender) {
            const QByteArray id = makeId(sender);
            note_.messageId = QString::fromLatin1(id);
            return id;
        };
    }
}

SendRun::~SendRun() = default;

// --- session output ------------------------------------------------------------

void SendRun::SessionLine(const QString& line) {
    note_.Note(line);
    if (parallel_) {
        SessionLineOfParallel(line);
        return;
    }
    SessionLogOnly(line);
    obs_.SessionLine(line);
}

void SendRun::SessionLogOnly(const QString& line) {
    const std::lock_guard lock(records_);
    if (logsOpen_)
        logs_.Write(LogKind::Session, line);
    else
        pendingSession_.append(line);
}

void SendRun::ListLine(const QString& line) {
    obs_.ListLine(line);
}
void SendRun::Status(const QString& text) {
    obs_.Status(text);
}
void SendRun::WriteLError(const QString& text) {
    const std::lock_guard lock(records_);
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
    RunCounters now;
    {
        const std::lock_guard lock(records_);
        now = counters_;
    }
    obs_.Counters(now);
}

void SendRun::SendHeldData() {
    if (transport_ && !parallel_) transport_->SendHeldData();
}

void SendRun::StopSending() {
    RequestStop();
    if (transport_) transport_->StopSending();
}

void SendRun::LogLine(LogKind kind, const QString& line) {
    const std::lock_guard lock(records_);
    logs_.Write(kind, line);
}

bool SendRun::LogSent(const QString& address, qint64 record, const ReplyNote& note) {
    const std::lock_guard lock(records_);
    int e = 0;
    QString path;
    if (logs_.Write(LogKind::Sent, address)) {
        Journal(address, record, Outcome::Sent, note);
        if (env_.syncEachSentLine) {
            logs_.Sync();
            journal_.Sync();
        }
        if (logs_.LastError(LogKind::Sent) == 0 && journal_.LastError() == 0) return true;
        if (logs_.LastError(LogKind::Sent) == 0) {
            e = journal_.LastError();
            path = JournalPath();
        }
    }
    if (path.isEmpty()) {
        e = logs_.LastError(LogKind::Sent);
        path = logs_.Path(LogKind::Sent);
    }
    // Without a record of who got the message the run must not mail on.
    RaiseError(QStringLiteral("Unable to write to ") + path + QStringLiteral(": ") +
                   QString::fromLocal8Bit(std::strerror(e ? e : EIO)),
               e == ENOSPC ? 61 : 75);
    return false;
}

void SendRun::LogFailure(const QString& address, qint64 record, const ReplyNote& note,
                         bool connected) {
    const std::lock_guard lock(records_);
    LogLine(LogKind::RecipientErrors, address);
    Journal(address, record, FailureOutcome(note, connected), note);
}

void SendRun::Journal(const QString& address, qint64 record, Outcome outcome,
                      const ReplyNote& note) {
    const std::lock_guard lock(records_);
    JournalEntry e;
    e.time = env_.now();
    e.group = m_.GroupName;
    e.record = record;
    e.address = address;
    e.outcome = outcome;
    const bool sentOrFailed = outcome == Outcome::Sent || outcome == Outcome::Refused ||
                              outcome == Outcome::TemporaryFailure ||
                              outcome == Outcome::ConnectionLost;
    if (sentOrFailed) {
        e.messageId = note.messageId;
        if (outcome == Outcome::Sent || note.code >= 400) {
            e.replyCode = note.code;
            e.replyText = note.text;
        } else {
            e.replyText = note.error;
        }
    }
    journal_.Write(e);
}

// A recipient or batch that did not go out: refused for good on a 5xx reply,
// a passing failure on a 4xx reply or while the connection stayed up, and a
// lost connection when the server never answered.
Outcome SendRun::FailureOutcome(const ReplyNote& note, bool connected) {
    if (note.code >= 500) return Outcome::Refused;
    if (note.code >= 400) return Outcome::TemporaryFailure;
    return connected ? Outcome::TemporaryFailure : Outcome::ConnectionLost;
}

// Server replies ("S> 451 4.7.1 Try later") and error lines ("E> ...",
// "E> Address Error: 550 - ...") as the session writes them.
void ReplyNote::Note(const QString& line) {
    if (line.startsWith(QLatin1String("S> "))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '), 3);
        bool ok = false;
        const int reply = line.mid(3, space < 0 ? -1 : space - 3).toInt(&ok);
        if (!ok) return;
        code = reply;
        text = space < 0 ? QString() : line.mid(space + 1);
    } else if (line.startsWith(QLatin1String("E> "))) {
        error = line.mid(3);
        if (error.endsWith(QLatin1String(" XE:7"))) error.chop(5);
        static const QLatin1String kAddress("Address Error: ");
        if (error.startsWith(kAddress)) {
            const qsizetype dash = error.indexOf(QLatin1String(" - "));
            bool ok = false;
            const int reply = error.mid(kAddress.size(), dash - kAddress.size()).toInt(&ok);
            if (ok && dash > 0) {
                code = reply;
                text = error.mid(dash + 3);
            }
        }
    }
}

qint64 SendRun::RecordNumber() const {
    return qint64(cursor_->box.Record()) + 1;
}

void SendRun::RaiseError(const QString& description, int number) {
    const std::lock_guard lock(records_);
    if (errorRaised_) return;
    errorRaised_ = true;
    lastError_ = core::ErrorLine(QString(), description, number);
}

// --- preparation ---------------------------------------------------------------

bool SendRun::RecoverInfo() {
    blockList_.clear();
    carried_.clear();
    m_.BlockListOn = false;
    obs_.BusyPointer(true);
    const QFileInfo fi(m_.BlockFile);
    if (fi.isFile() && fi.size() > 0) {
        Status(QStringLiteral("Loading Recovery Information ..."));
        QFile f(m_.BlockFile);
        bool ok = f.open(QIODevice::ReadOnly);
        while (ok && !f.atEnd()) {
            QByteArray line = f.readLine();
            if (line.isEmpty() && f.error() != QFileDevice::NoError) {
                ok = false;
                break;
            }
            line = line.trimmed();
            if (line.isEmpty() || !line.contains('@')) continue;
            const QString address = QString::fromUtf8(line).toLower();
            const qsizetype before = blockList_.size();
            blockList_.insert(AddressKey(address));
            if (blockList_.size() > before) carried_ << address;
        }
        if (!ok || f.error() != QFileDevice::NoError) {
            const QString text = core::ErrorLine(QString(), f.errorString(), 57);
            if (!obs_.AskYesNo(QStringLiteral("ReadBlockedError: ") + text +
                               QStringLiteral("\r\n\r\nDo you wish to continue sending?")))
                RequestStop();
            SessionLogOnly(QStringLiteral("ReadBlockedError: ") + text);
            obs_.ListLine(QStringLiteral("ReadBlockedError Error: ") + text);
            blockList_.clear();
            carried_.clear();
        }
    } else if (!obs_.AskYesNo(QStringLiteral("Unable to open the Block/Recovery file:\r\n") +
                              m_.BlockFile +
                              QStringLiteral("\r\n\r\nDo you wish to continue sending?"))) {
        RequestStop();
    }
    m_.BlockListOn = !blockList_.isEmpty();
    obs_.BusyPointer(false);
    return m_.BlockListOn;
}

void SendRun::LoadExclusionList() {
    Status(QStringLiteral("Loading Exclusion Information ..."));
    obs_.BusyPointer(true);
    try {
        groups::OpenTable table(groups::EnginePath(groups::ExclusionPath(env_.programFolder)));
        recbox::RecBox& ex = *table;
        if (ex.RecordCount() > 0) {
            ex.MoveFirst();
            for (;;) {
                const QString group = RecBoxText(ex, "Group");
                if (group == m_.GroupName || group == kAllGroups)
                    exclusions_.insert(RecBoxText(ex, "EmailAddress").toLower());
                if (ex.EOF_()) break;
                ex.MoveNext();
            }
        }
        table.Close();
    } catch (const recbox::RecBoxError& e) {
        const QString text =
            core::ErrorLine(QString(), QString::fromStdString(e.Description()), e.Number());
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
            if (!added.isValid())
                throw recbox::RecBoxError(recbox::err::kTypeMismatch, "Type mismatch");
            if (m_.AddedOnOrAfterOn && added.daysTo(m_.AddedOnOrAfter) >= 1) {
                reason = QStringLiteral("Added On/After Date Filter");
                return true;
            }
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

bool SendRun::Screen(const QString& address, const QString& lower) {
    // A resend passes over everyone it is not for, and mails an address at
    // most once.
    if (cursor_->Deleted() || (env_.onlyRecipients && !env_.onlyRecipients->remove(lower)))
        return false;
    QString reason;
    ResetReply();
    if (PREVMailed(lower)) {
        const std::lock_guard lock(records_);
        ++counters_.excluded;
        LogLine(LogKind::Exclusion, address + QStringLiteral(" - found in block file"));
        Journal(address, RecordNumber(), Outcome::Blocked);
    } else if (IsExcluded(lower)) {
        const std::lock_guard lock(records_);
        ++counters_.excluded;
        LogLine(LogKind::Exclusion, address);
        Journal(address, RecordNumber(), Outcome::Excluded);
    } else if (IsFiltered(reason)) {
        const std::lock_guard lock(records_);
        ++counters_.filtered;
        LogLine(LogKind::Filters, address + QStringLiteral(" - ") + reason);
        Journal(address, RecordNumber(), Outcome::Filtered);
    } else {
        return true;
    }
    Publish();
    return false;
}

// --- the run -------------------------------------------------------------------

RunState SendRun::Run() {
    const bool completed = SendMailMessage();
    obs_.ElapsedTimer(false);
    if (completed) SessionLine(QStringLiteral("Send Completed"));
    CloseLogs();
    return state_;
}

bool SendRun::SendMailMessage() {
    ClearStop();
    batch_.clear();
    batchRecords_.clear();
    sinceConnect_ = 0;
    unsettled_.reset();
    counters_ = {};
    errorRaised_ = false;
    lastError_.clear();
    rejected_ = {};
    Step step = Step::StopError;
    try {
        if (Prepare(step)) {
            step = Parallelised() ? SendParallel() : Step::Next;
            while (step == Step::Next) {
                // One pass per record.
                Pump();
                {
                    const std::lock_guard lock(records_);
                    ++counters_.position;
                }
                Publish();
                const QString address =
                    cursor_->Deleted() ? QString() : RecBoxText(cursor_->box, "EmailAddress");
                const QString lower = address.toLower();
                if (Screen(address, lower)) {
                    Pump();
                    step = m_.BulkMode ? SendBulk(address) : SendPersonal(address);
                    if (step != Step::Next) break;
                }
                step = Tail();
            }
        }
    } catch (const recbox::RecBoxError& e) {
        RaiseError(QString::fromStdString(e.Description()), e.Number());
        step = Step::StopError;
    } catch (const mail::RecipientReadError& e) {
        RaiseError(QString::fromStdString(e.what()), e.number);
        step = Step::StopError;
    } catch (const std::exception& e) {
        RaiseError(QString::fromLocal8Bit(e.what()), 51);
        step = Step::StopError;
    }
    return Finish(step);
}

bool SendRun::Prepare(Step& next) {
    next = Step::StopError;
    // The group file.
    const QString groupPath = groups::TablePath(env_.programFolder, m_.GroupName);
    if (!groups::IsTargetGroupName(m_.GroupName) || !QFileInfo(groupPath).isFile()) {
        obs_.ShowError(m_.GroupName + QStringLiteral(" no longer appears to be a valid Group."));
        lastError_ = m_.GroupName + QStringLiteral(" no longer appears to be a valid Group.");
        return false;
    }

    // The log folder.
    const QString logFolder = LogFolder(env_.programFolder);
    groups::MakePrivateFolder(logFolder);

    if (!m_.BlockFile.isEmpty() || m_.BlockListOn) {
        Status(QStringLiteral("Loading Block/Recovery Information"));
        RecoverInfo();
        Status(QString());
    }

    // ResetCacheVars.
    mail::SessionOutput& out = *this;
    builder_ = std::make_unique<mail::MessageBuilder>(m_, out, env_.build);
    builder_->ResetCacheVars();
    stats_ = ReadRunStatistics(env_.iniFile);
    // The last run's error is cleared; a settings file without one is not
    // rewritten (and synced) for nothing.
    if (!core::ReadIniValue(env_.iniFile, kTech, QStringLiteral("LError"), QString()).isEmpty())
        core::WriteIniValue(env_.iniFile, kTech, QStringLiteral("LError"), QString());
    QString openError;
    const bool logsOk = logs_.Open(logFolder, &openError);
    logsOpen_ = true;
    for (const QString& line : std::as_const(pendingSession_)) logs_.Write(LogKind::Session, line);
    pendingSession_.clear();
    Status(QString());
    counters_ = {};
    counters_.total = m_.GroupSize;
    Publish();
    if (!logsOk && !logs_.IsOpen(LogKind::Sent)) {
        RaiseError(QStringLiteral("Unable to open the send log ") + openError, 75);
        return false;
    }
    if (!journal_.Open(JournalPath())) {
        RaiseError(QStringLiteral("Unable to open the delivery journal ") + JournalPath() +
                       QStringLiteral(": ") +
                       QString::fromLocal8Bit(std::strerror(journal_.LastError())),
                   75);
        return false;
    }
    // Who got the message in the runs before this one stays in the sent log
    // (not in the journal: this run delivered nothing to them).
    if (!carried_.isEmpty()) {
        for (const QString& address : std::as_const(carried_)) {
            if (!logs_.Write(LogKind::Sent, address)) break;
        }
        carried_.clear();
        if (env_.syncEachSentLine) logs_.Sync();
        if (const int e = logs_.LastError(LogKind::Sent); e != 0) {
            RaiseError(QStringLiteral("Unable to write to ") + logs_.Path(LogKind::Sent) +
                           QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)),
                       e == ENOSPC ? 61 : 75);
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
    counters_.total = cursor_->Count();
    Publish();

    startSeconds_ = env_.secondsSinceMidnight();
    if (Stop()) {
        next = Step::StopUser;
        return false;
    }

    // Several connections are made by the parallel walk.
    if (Parallelised()) {
        obs_.ModeLabel(m_.BulkMode ? QStringLiteral("Bulk Send Mode")
                                   : QStringLiteral("Personal Send Mode"));
    } else if (!ConnectFirst(next)) {
        return false;
    }

    if (cursor_->Count() == 0) {
        next = Step::Complete;
        return false;
    }
    if (m_.PartialSend) {
        const int32_t start = std::max<int32_t>(1, m_.PartialStart);
        if (start > cursor_->Count()) {
            next = Step::Complete;
            return false;
        }
        cursor_->Place(start - 1);
        counters_.position = start - 1;
        obs_.PartialLabel(QStringLiteral("Partial Send Enabled"));
        SessionLine(QStringLiteral("** Partial Send Started at Recipient # ") +
                    QString::number(start));
    } else {
        cursor_->MoveFirst();
        counters_.position = 0;
    }
    return true;
}

// The one connection of a run over one connection, and the first bulk
// transaction.
bool SendRun::ConnectFirst(Step& next) {
    mail::SessionOutput& out = *this;
    if (env_.makeTransport) {
        transport_ = env_.makeTransport(m_, out);
    } else {
        mail::ConnectionOptions options = env_.connection;
        if (!options.trust && !env_.certificateFile.isEmpty()) {
            trust_ = {};
            trust_.Load(env_.certificateFile);  // none accepted yet: no file
            options.trust = &trust_;
        }
        auto outer = options.pump;
        options.pump = [this, outer] {
            if (outer) outer();
            obs_.Pump();
            if (Stop() && transport_) transport_->StopSending();
        };
        transport_ = std::make_unique<SmtpTransport>(m_, out, options, [this] { return Stop(); });
    }
    // Personal messages are recorded when their reply arrives, which may be
    // together with the replies to the next envelope.
    if (!m_.BulkMode) transport_->SetSettle([this] { Settle(); });
    if (!transport_->ConnectNow()) {
        next = Stop() ? Step::StopUser : Step::StopError;
        return false;
    }

    if (m_.BulkMode) {
        obs_.ModeLabel(QStringLiteral("Bulk Send Mode"));
        if (!BeginBulkTransaction(false)) return false;
    } else {
        obs_.ModeLabel(QStringLiteral("Personal Send Mode"));
    }

    return true;
}

bool SendRun::BeginBulkTransaction(bool continuation) {
    transport_->StartTransaction();
    return transport_->GiveSender(continuation);
}

// --- sending -------------------------------------------------------------------

SendRun::Step SendRun::SendPersonal(const QString& address) {
    // The previous message is settled in here, before this envelope's
    // replies are looked at.
    EnvelopeResult r = transport_->PersonalEnvelope(address);
    if (errorRaised_) return Step::StopError;  // its record could not be written
    if (r != EnvelopeResult::Accepted && !transport_->IsConnected()) {
        // The connection went away before the server answered: connect again
        // and give this recipient once more.
        const Step s = EnsureConnection();
        if (s != Step::Next) {
            if (s == Step::StopError) Journal(address, RecordNumber(), Outcome::ConnectionLost);
            return s;
        }
        ResetReply();
        r = transport_->PersonalEnvelope(address);
    }
    if (r == EnvelopeResult::SenderRefused) return Step::StopError;
    if (r == EnvelopeResult::Accepted) {
        Status(QStringLiteral("Sending Mail Message"));
        const sendrun::RecBoxRecipient recipient(cursor_->box);
        if (!transport_->Transfer(*builder_, &recipient, {address})) {
            ++counters_.errors;
            LogFailure(address, RecordNumber());
        } else if (transport_->EndPending()) {
            // Recorded by Settle() when the reply arrives.
            unsettled_ = Unsettled{address, RecordNumber(), note_.messageId};
        } else {
            ++counters_.sentTo;
            if (!LogSent(address, RecordNumber())) return Step::StopError;
            ++sinceConnect_;
        }
    } else {
        ++counters_.errors;
        LogFailure(address, RecordNumber());
    }
    Publish();
    Pump();
    // The GroupLet ends with its last accepted message: whether that is the
    // one still unanswered decides.
    if (m_.GroupLetLimit > 0 && unsettled_ && sinceConnect_ + 1 == m_.GroupLetLimit) {
        Settle();
        if (errorRaised_) return Step::StopError;
    }
    if (m_.GroupLetLimit > 0 && sinceConnect_ == m_.GroupLetLimit) {
        transport_->EndConnection(EndVariant::AfterGroupLet);
        const Step s = PauseAndReconnect();
        if (s != Step::Next) return s;
        sinceConnect_ = 0;
    }
    return Step::Next;
}

SendRun::Step SendRun::SendBulk(const QString& address) {
    RecipientResult r = transport_->GiveRecipient(address);
    if (!r.accepted && r.replyCode == 0 && !transport_->IsConnected()) {
        const Step s = EnsureConnection();
        if (s != Step::Next) {
            if (s == Step::StopError) Journal(address, RecordNumber(), Outcome::ConnectionLost);
            return s;
        }
        ResetReply();
        r = transport_->GiveRecipient(address);
    }
    if (r.accepted) {
        batch_.append(address);
        batchRecords_.append(RecordNumber());
    } else {
        ++counters_.errors;
        LogFailure(address, RecordNumber());
    }
    Publish();
    if (m_.GroupLetLimit > 0 && batch_.size() == m_.GroupLetLimit) {
        const Step s = SendBatch();
        if (s != Step::Next) return s;
        transport_->EndConnection(EndVariant::AfterBulkBatch);
        const Step r = PauseAndReconnect();
        if (r != Step::Next) return r;
        if (!BeginBulkTransaction(true)) return Step::StopError;
    }
    Pump();
    return Step::Next;
}

SendRun::Step SendRun::SendBatch() {
    Status(QStringLiteral("Sending Mail Message"));
    ResetReply();
    const bool ok = transport_->Transfer(*builder_, nullptr, batch_);
    const QStringList batch = std::exchange(batch_, {});
    const QList<qint64> records = std::exchange(batchRecords_, {});
    if (ok) {
        counters_.sentTo += batch.size();
        for (qsizetype i = 0; i < batch.size(); ++i)
            if (!LogSent(batch[i], records.value(i))) return Step::StopError;
    } else {
        // The batch was not delivered: every recipient in it is an error.
        counters_.errors += batch.size();
        for (qsizetype i = 0; i < batch.size(); ++i) LogFailure(batch[i], records.value(i));
    }
    Publish();
    return Step::Next;
}

void SendRun::Settle() {
    if (!unsettled_) return;
    const Unsettled u = *std::exchange(unsettled_, std::nullopt);
    // The reply is noted for this message alone; the current recipient's
    // note goes on afterwards.
    ReplyNote current = std::exchange(note_, ReplyNote());
    note_.messageId = u.messageId;
    const bool sent = transport_ && transport_->EndPending() && transport_->SettleEnd();
    if (sent) {
        {
            const std::lock_guard lock(records_);
            ++counters_.sentTo;
        }
        if (LogSent(u.address, u.record)) ++sinceConnect_;
    } else {
        {
            const std::lock_guard lock(records_);
            ++counters_.errors;
        }
        LogFailure(u.address, u.record);
    }
    note_ = std::move(current);
    Publish();
}

// The connection was found closed: connect again; in bulk mode start a new
// transaction and give it the recipients the lost one had accepted.
SendRun::Step SendRun::EnsureConnection() {
    if (!transport_->ConnectNow()) return Stop() ? Step::StopUser : Step::StopError;
    Pump();
    if (Stop()) return Step::StopUser;
    sinceConnect_ = 0;
    if (!m_.BulkMode) return Step::Next;
    if (!BeginBulkTransaction(false)) return Step::StopError;
    const QStringList pending = std::exchange(batch_, {});
    const QList<qint64> records = std::exchange(batchRecords_, {});
    for (qsizetype i = 0; i < pending.size(); ++i) {
        ResetReply();
        if (transport_->GiveRecipient(pending[i]).accepted) {
            batch_.append(pending[i]);
            batchRecords_.append(records.value(i));
        } else {
            ++counters_.errors;
            LogFailure(pending[i], records.value(i));
        }
    }
    Publish();
    return Step::Next;
}

SendRun::Step SendRun::Tail() {
    Pump();
    if (Stop()) return Step::StopUser;
    if (cursor_->AtEnd()) return Step::Complete;
    if (m_.PartialSend && cursor_->box.Record() >= m_.PartialEnd - 1) {
        // The last message's reply comes before the closing line.
        Settle();
        if (errorRaised_) return Step::StopError;
        SessionLine(QStringLiteral("** Partial Send Complete at Recipient # ") +
                    QString::number(m_.PartialEnd));
        return Step::Complete;
    }
    if (!transport_->IsConnected()) {
        const Step s = EnsureConnection();
        if (s != Step::Next) return s;
        if (errorRaised_) return Step::StopError;  // the settled message was not recorded
    }
    Pump();
    cursor_->MoveNext();
    return Step::Next;
}

// Between GroupLets, once the connection is ended: flush the logs, pause,
// then connect again.
SendRun::Step SendRun::PauseAndReconnect() {
    logs_.Sync();
    journal_.Sync();
    PauseSending();
    if (Stop()) return Step::StopUser;
    Status(QStringLiteral("Re-connecting To Server"));
    if (!transport_->ConnectNow()) return Stop() ? Step::StopUser : Step::StopError;
    Pump();
    if (Stop()) return Step::StopUser;
    return Step::Next;
}

void SendRun::PauseSending() {
    const int index = m_.GroupLetPauseIndex;
    const QString line = PauseLine(index);
    if (line.isEmpty()) return;
    SessionLine(line);
    const qint64 total = env_.pauseMilliseconds(index);
    QElapsedTimer clock;  // monotonic: a pause past midnight lasts its time
    clock.start();
    while (!Stop()) {
        const qint64 left = total - clock.elapsed();
        if (left <= 0) break;
        const int seconds = int((left + 999) / 1000);
        Status(QStringLiteral("Paused: Will Resume in ") + core::FormatDuration(seconds));
        obs_.PauseCountdown(seconds);
        Pump();
        QThread::msleep(ulong(std::min<qint64>(left, 100)));
    }
    obs_.PauseCountdown(-1);
}

// --- ends ----------------------------------------------------------------------

bool SendRun::Finish(Step how) {
    // Every end first records the message still waiting for its reply; a
    // record that cannot be written ends the run by error.
    const bool raised = errorRaised_;
    Settle();
    if (!raised && errorRaised_) how = Step::StopError;
    if (how == Step::Complete) {
        try {
            if (m_.BulkMode && !batch_.isEmpty()) {
                Step s = transport_->IsConnected() ? Step::Next : EnsureConnection();
                if (s == Step::Next && !batch_.isEmpty()) s = SendBatch();
                if (s != Step::Next) return Finish(s);
            }
        } catch (const std::exception& e) {
            RaiseError(QString::fromLocal8Bit(e.what()), 51);
            return Finish(Step::StopError);
        }
        cursor_.reset();
        if (transport_ && transport_->IsConnected()) transport_->EndConnection(EndVariant::Normal);
        blockList_.clear();
        exclusions_.clear();
        obs_.ElapsedTimer(false);
        SaveTech(QStringLiteral("Success"));
        Status(QStringLiteral("Disconnected from Server"));
        logs_.Sync();
        journal_.Sync();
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
    if (transport_) transport_->AbortConnection();
    batch_.clear();
    batchRecords_.clear();
    cursor_.reset();
    blockList_.clear();
    exclusions_.clear();
    SessionLine(QStringLiteral("Send Stopped by User"));
    CloseLogs();
    SaveTech(QStringLiteral("Stopped By User"));
    state_ = RunState::StoppedByUser;
}

void SendRun::StopByError() {
    if (transport_) {
        rejected_ = transport_->LastRejectedCertificate();
        transport_->AbortConnection();
    }
    // Recipients accepted into a bulk transaction that never went out.
    for (qsizetype i = 0; i < batch_.size(); ++i)
        Journal(batch_[i], batchRecords_.value(i), Outcome::ConnectionLost);
    batch_.clear();
    batchRecords_.clear();
    cursor_.reset();
    blockList_.clear();
    exclusions_.clear();
    SessionLine(QStringLiteral("Send Stopped by Error"));
    if (errorRaised_) {
        SessionLine(QStringLiteral("Sending Error: ") + lastError_);
        WriteLError(lastError_);
    }
    SaveTech(QStringLiteral("Send Stopped by Error"));
    CloseLogs();
    state_ = RunState::StoppedByError;
}

bool SendRun::AcceptRejectedCertificate(QString* error) {
    QString why;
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
    SaveTechInfo(env_.iniFile, stats_, run);
}

}  // namespace sendrun
