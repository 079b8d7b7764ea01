// The sending window and the Send Results window, offscreen, over a dry run
// (no network) of a small group, and against a scripted SMTP peer for the
// resend to the failures of a run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include "testkit/ScratchFolder.h"

#include "FaultPeer.h"
#include "NumberedGroup.h"
#include "core/ui/Prompter.h"
#include "recbox/RecBox.h"
#include "sendrun/SendLogs.h"
#include "sendrun/ui/SendResultsWindow.h"
#include "sendrun/ui/SendingWindow.h"

using namespace sendrun;
using namespace sendrun::ui;

namespace {

// Each test starts from a scratch folder holding a 30-member group named Friends, and a message to
// it sent in GroupLets of 10. Tests adjust m, pauseMs and prompter before building the window.
class SendingWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Everything below writes into this folder, so a folder that could not be made ends the
        // test at once.
        ASSERT_TRUE(dir.IsValid());
        folder = dir.Dir() + QLatin1Char('/');
        MakeNumberedGroup(folder, QStringLiteral("Friends"), 30);
        m.GroupName = QStringLiteral("Friends");
        m.GroupSize = 30;
        m.GroupLetLimit = 10;
        // Which GroupLet indexes pause is decided through PauseSeconds in Env; tests needing a
        // long, observable pause raise this index and pauseMs together.
        m.GroupLetPauseIndex = 1;
        m.ServerHost = QStringLiteral("mail.example.test");
        m.FromAddress = QStringLiteral("sender@example.test");
        // Both carry the first-name placeholder, so every message is personalized; the resend test
        // finds Hello First plus the member's number in each message's data.
        m.Subject = QStringLiteral("Hello !*FIRST_NAME*!");
        m.TextBody = QStringLiteral("Dear !*FIRST_NAME*!");
        // The scripted prompter answers confirmations from prompter.answers and records each
        // prompt in prompter.shown; TearDown clears it so nothing reaches this object after the
        // fixture is gone.
        core::ui::SetPrompter(&prompter);
    }
    void TearDown() override { core::ui::SetPrompter(nullptr); }

    // Builds the environment given to the window: the system defaults for folder, with pauses and
    // the transport replaced so a run needs no network and no real waiting. The SMTP tests clear
    // makeTransport to get the SMTP session instead.
    RunEnvironment Env() {
        RunEnvironment env = RunEnvironment::System(folder);
        // The lambda captures this, so pauseMs is read at each pause and can change mid-run, as
        // the resume test does. Indexes for which PauseSeconds is zero wait 0 ms.
        env.pauseMilliseconds = [this](int index) { return PauseSeconds(index) ? pauseMs : 0; };
        const QString out = folder + QStringLiteral("eml");
        // Each run writes its messages as files under eml instead of sending them; out is captured
        // by value so the path outlives this call.
        env.makeTransport = [out](mail::OutboundMessage& msg, mail::SessionOutput& so) {
            return std::unique_ptr<RunTransport>(std::make_unique<DryRunTransport>(msg, so, out));
        };
        return env;
    }

    testkit::ScratchFolder dir;
    QString folder;
    qint64 pauseMs = 20;
    mail::OutboundMessage m;
    core::ui::ScriptedPrompter prompter;
};

TEST_F(SendingWindowTest, ACompletedRunShowsItsCountersAndReportsSuccess) {
    SendingWindow w(m, Env());
    ResultsInfo shown;
    // With a presenter set, the Send Results step hands its info to this lambda, so RunSend
    // returns without a modal window waiting for a click.
    w.SetResultsPresenter([&](const ResultsInfo& info) { shown = info; });
    // Before RunSend the count label already shows the group size taken from m.GroupSize.
    EXPECT_EQ(w.CounterText("lblCount"), QStringLiteral("0 of 30"));
    EXPECT_EQ(w.RunSend(), SendingOutcome::Completed);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Sending to: Friends"));
    EXPECT_EQ(w.CounterText("lblCount"), QStringLiteral("30 of 30"));
    EXPECT_EQ(w.CounterText("lblSentTo"), QStringLiteral("30"));
    EXPECT_EQ(w.CounterText("lblMode"), QStringLiteral("Personal Send Mode"));
    EXPECT_EQ(w.SessionList()->item(w.SessionList()->count() - 1)->text(),
              QStringLiteral("Send Completed"));
    EXPECT_EQ(shown.state, RunState::Completed);
    EXPECT_EQ(shown.counters.sentTo, 30);
    // The dry-run transport leaves one file per message, so 30 files show every member was
    // written.
    EXPECT_EQ(QDir(folder + QStringLiteral("eml")).entryList(QDir::Files).size(), 30);
}

TEST_F(SendingWindowTest, StepBeforeTheRunComesOnceWithTheWindowShownAndNothingSent) {
    SendingWindow w(m, Env());
    w.SetResultsPresenter([](const ResultsInfo&) {});
    int calls = 0;
    bool visible = false;
    qsizetype sent = -1;
    // Counting calls and files at hook time shows it runs once, after the window is shown and
    // before any message exists.
    w.SetBeforeRun([&] {
        ++calls;
        visible = w.isVisible();
        sent = QDir(folder + QStringLiteral("eml")).entryList(QDir::Files).size();
    });
    EXPECT_EQ(w.RunSend(), SendingOutcome::Completed);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(visible);
    EXPECT_EQ(sent, 0);
}

TEST_F(SendingWindowTest, StopSendingAnsweredYesStopsTheRunDuringItsPause) {
    // A 60 s pause with the pause index raised to 3 keeps the run waiting far longer than the test
    // needs, so both clicks land during it.
    pauseMs = 60000;
    m.GroupLetPauseIndex = 3;
    SendingWindow w(m, Env());
    ResultsInfo shown;
    w.SetResultsPresenter([&](const ResultsInfo& info) { shown = info; });
    // The first Stop is refused and the second confirmed, so the run must survive a No and keep
    // pausing.
    prompter.answers = {QMessageBox::No, QMessageBox::Yes};
    // Both clicks come once the run shows its pause, however long the first
    // GroupLet took: the first is answered No and the run goes on pausing.
    int clicks = 0;
    QTimer poll;
    // Ticks do nothing until the command label shows the pause; on the second qualifying tick the
    // timer is stopped before clicking, so no third click follows.
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (!w.CounterText("lblCommand").startsWith(QStringLiteral("Paused: Will Resume in ")))
            return;
        if (clicks == 1) {
            if (const char* dir = getenv("FLOCK_SCREENSHOT_DIR"))
                w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/sending-window.png"));
            poll.stop();
        }
        ++clicks;
        w.StopButton()->click();
    });
    poll.start(20);
    // The timer fires during RunSend, so RunSend keeps events flowing while it runs and returns
    // Stopped only after the confirmed click.
    EXPECT_EQ(w.RunSend(), SendingOutcome::Stopped);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(shown.state, RunState::StoppedByUser);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Stopping ..."));
    EXPECT_FALSE(w.StopButton()->isEnabled());
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("Are you sure you wish to Stop Sending?"));
    // Ten sent equals one GroupLet of 10, so the run stopped before a second GroupLet went out.
    EXPECT_EQ(shown.counters.sentTo, 10);
}

TEST_F(SendingWindowTest, ResendToFailedMailsExactlyTheTemporaryFailuresAndTheLostConnection) {
    const auto addr = [](int n) { return QStringLiteral("r%1@example.test").arg(n); };
    // r2 is deferred (451); the connection drops in the data of the 4th
    // message, r6's; r3 is refused for good and is not mailed again.
    FaultPeer first(FaultPeer::Rules{{addr(3)}, {addr(2)}, false, 0, 0, 4});
    // Accepts everything; the resend is pointed at this peer.
    FaultPeer second({});
    m.ServerHost = QStringLiteral("127.0.0.1");
    m.ServerPort = QString::number(first.Port());
    m.TimeoutSeconds = 10;
    m.HeloDomain = QStringLiteral("localhost");
    RunEnvironment env = Env();
    env.makeTransport = nullptr;  // the SMTP session
    SendingWindow w(m, env);
    // The single Yes answers the resend confirmation, the only prompt expected here.
    prompter.answers = {QMessageBox::Yes};
    QList<bool> resendOffered;
    QPointer<QWidget> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        // The results window is modal, so it is found as the active modal widget. seen is a
        // QPointer: once a window is destroyed it reads null, so a new window at the same address
        // is still handled.
        auto* r = qobject_cast<SendResultsWindow*>(QApplication::activeModalWidget());
        if (!r || r == seen) return;
        seen = r;
        resendOffered << r->ResendButton()->isEnabled();
        if (resendOffered.size() == 1) {
            if (const char* dir = getenv("FLOCK_SCREENSHOT_DIR"))
                r->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/send-results.png"));
            // The window still reads the fixture's m when it resends, so pointing m at the second
            // peer's port redirects the resend.
            m.ServerPort = QString::number(second.Port());  // the server is reachable again
            r->ResendButton()->click();
        } else {
            // The second results window follows a resend with no failures; accepting it lets
            // RunSend return.
            r->accept();
        }
    });
    poll.start(20);
    EXPECT_EQ(w.RunSend(), SendingOutcome::Completed);
    poll.stop();
    EXPECT_EQ(resendOffered, (QList<bool>{true, false}));
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(prompter.shown[0].text.startsWith(
        QStringLiteral("Send this message again to the 2 recipient(s) whose delivery failed")));

    QStringList firstRun, resent;
    for (const auto& msg : first.Messages()) firstRun << msg.rcpts;
    for (const auto& msg : second.Messages()) resent << msg.rcpts;
    EXPECT_FALSE(firstRun.contains(addr(2)));
    EXPECT_FALSE(firstRun.contains(addr(6)));
    // The 30 members less r2, r3 and r6 give 27.
    EXPECT_EQ(firstRun.size(), 27);
    // Exactly the deferred r2 and the dropped r6, in that order; the refused r3 is not mailed
    // again.
    EXPECT_EQ(resent, (QStringList{addr(2), addr(6)}));
    for (const auto& msg : second.Messages())
        EXPECT_TRUE(msg.data.contains("Hello First" +
                                      msg.rcpts.first().mid(1).section('@', 0, 0).toUtf8()));
    // The counters now describe the resend alone.
    EXPECT_EQ(w.CounterText("lblSentTo"), QStringLiteral("2"));
}

// A run stopped during its pause: "Resume" in the Send Results window goes on
// in the same window from where it stopped, without a block file, and every
// recipient is mailed once.
TEST_F(SendingWindowTest, ResumeInTheResultsWindowContinuesTheStoppedRun) {
    FaultPeer peer({});
    m.ServerHost = QStringLiteral("127.0.0.1");
    m.ServerPort = QString::number(peer.Port());
    m.TimeoutSeconds = 10;
    m.HeloDomain = QStringLiteral("localhost");
    m.GroupLetPauseIndex = 3;
    pauseMs = 60000;
    RunEnvironment env = Env();
    env.makeTransport = nullptr;  // the SMTP session
    SendingWindow w(m, env);
    prompter.answers = {QMessageBox::Yes};
    QList<bool> resumeOffered;
    QList<RunState> states;
    QPointer<QWidget> seen;
    bool stopped = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        // The first tick that sees the pause clicks Stop, confirmed by the single Yes, and
        // returns, so the results window is only looked for on later ticks.
        if (!stopped &&
            w.CounterText("lblCommand").startsWith(QStringLiteral("Paused: Will Resume in "))) {
            stopped = true;
            w.StopButton()->click();
            return;
        }
        auto* r = qobject_cast<SendResultsWindow*>(QApplication::activeModalWidget());
        if (!r || r == seen) return;
        seen = r;
        resumeOffered << !r->ResumeButton()->isHidden();
        if (resumeOffered.size() == 1) {
            // Zero makes the rest of the resumed run pass its pauses without waiting, since Env's
            // lambda reads this field each time.
            pauseMs = 0;
            r->ResumeButton()->click();
        } else {
            r->accept();
        }
    });
    poll.start(20);
    EXPECT_EQ(w.RunSend(), SendingOutcome::Completed);
    poll.stop();
    // Resume is offered for the stopped run and not once the run has completed.
    EXPECT_EQ(resumeOffered, (QList<bool>{true, false}));
    QStringList mailed;
    for (const auto& msg : peer.Messages()) mailed << msg.rcpts;
    // Comparing the sorted lists checks each address was mailed exactly once: a repeat or a gap
    // would change the sorted list.
    mailed.sort();
    QStringList all;
    for (int n = 1; n <= 30; ++n) all << QStringLiteral("r%1@example.test").arg(n);
    all.sort();
    EXPECT_EQ(mailed, all);
    // After Resume, the 10 mailed before the stop count as excluded and the other 20 as sent,
    // covering all 30.
    EXPECT_EQ(w.CounterText("lblSentTo"), QStringLiteral("20"));
    EXPECT_EQ(w.CounterText("lblExcluded"), QStringLiteral("10"));
}

TEST_F(SendingWindowTest, ResultsWindowOffersNoResendWithoutFailures) {
    ResultsInfo info;
    info.groupName = QStringLiteral("Friends");
    info.logFolder = folder;
    SendResultsWindow none(info);
    // With no journal path there are no failures to resend.
    EXPECT_FALSE(none.ResendButton()->isEnabled());
    QFile journal(folder + QStringLiteral("delivery.csv"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(
        "Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text\r\n"
        "2026-12-13T08:00:00,Others,1,a@x.test,,temporary failure,451,later\r\n");
    journal.close();
    info.journalPath = journal.fileName();
    SendResultsWindow otherGroup(info);  // not this run's journal
    EXPECT_FALSE(otherGroup.ResendButton()->isEnabled());
    // A journal whose only row is for Others does not count for Friends, and the tooltip names
    // that group in quotes.
    EXPECT_TRUE(otherGroup.ResendButton()->toolTip().contains(QStringLiteral("\"Others\"")));
}

TEST_F(SendingWindowTest, SessionListIsEmptiedPastAThousandLines) {
    SendingWindow w(m, Env());
    // 1500 lines force at least one emptying past a thousand; the list stays at most 1001 rows and
    // ends with the newest line.
    for (int i = 0; i < 1500; ++i) w.SessionLine(QString::number(i));
    EXPECT_LE(w.SessionList()->count(), 1001);
    EXPECT_EQ(w.SessionList()->item(w.SessionList()->count() - 1)->text(), QStringLiteral("1499"));
}

TEST_F(SendingWindowTest, ElapsedTimeCountsAcrossMidnight) {
    int now = 86395;
    RunEnvironment env = Env();
    env.secondsSinceMidnight = [&] { return now; };
    SendingWindow w(m, env);
    w.SetResultsPresenter([](const ResultsInfo&) {});
    w.RunSend();
    w.ElapsedTimer(true);
    // The clock read 86395 when the run and timer started; reading 5 now gives 86400 − 86395 + 5 =
    // 10 seconds, shown as 00:00:10 rather than a negative span.
    now = 5;
    w.TickElapsed();
    EXPECT_EQ(w.CounterText("label_time_online"), QStringLiteral("00:00:10"));
}

TEST_F(SendingWindowTest, ResultsWindowStatusViewAndSaveAs) {
    ResultsInfo info;
    info.groupName = QStringLiteral("Friends");
    info.groupSize = 30;
    info.logFolder = folder + QStringLiteral("Logs");
    QDir().mkpath(info.logFolder);
    QFile sent(info.logFolder + QStringLiteral("/sent.log"));
    ASSERT_TRUE(sent.open(QIODevice::WriteOnly));
    sent.write("a@example.test\r\nb@example.test\r\n");
    sent.close();
    // An empty session log, so View below must refuse it with a prompt.
    QFile(info.logFolder + QStringLiteral("/session.log")).open(QIODevice::WriteOnly);

    const struct {
        RunState state;
        bool partial;
        qint64 sent;
        const char* text;
    } cases[] = {
        {RunState::Completed, false, 2, "Message Successfully Mailed"},
        {RunState::Completed, true, 0,
         "Partial Send Process Complete - (NOTE: 0 Recipients Mailed)"},
        {RunState::StoppedByUser, true, 2, "Partial Mailing Stopped by User"},
        {RunState::StoppedByError, false, 2, "Mailing Terminated by Error"},
    };
    // A partial completed run with nothing mailed gets the note with its zero count instead of the
    // success line.
    for (const auto& c : cases) {
        info.state = c.state;
        info.partial = c.partial;
        info.counters.sentTo = c.sent;
        SendResultsWindow r(info);
        EXPECT_EQ(r.StatusText(), QString::fromLatin1(c.text));
    }

    info.state = RunState::Completed;
    info.partial = false;
    info.counters = {30, 30, 28, 1, 0, 1};
    info.timeText = QStringLiteral("00:00:42");
    SendResultsWindow r(info);
    if (const char* dir = getenv("FLOCK_SCREENSHOT_DIR"))
        r.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/send-results.png"));
    // This run's logs fill five rows, session log first; the folder holds no archived copies.
    ASSERT_EQ(r.LogList()->count(), 5);
    EXPECT_EQ(r.LogList()->item(0)->text(), QStringLiteral("Session Log"));
    r.View();  // the session log is empty
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, QStringLiteral("The selected log file is empty"));

    // Row 1 is the sent log; SaveAs proposes Sent Log.txt with a text filter and writes to the
    // file the prompter returns.
    r.LogList()->setCurrentRow(1);
    const QString target = folder + QStringLiteral("saved.txt");
    prompter.files.push_back(target);
    r.SaveAs();
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].folder, QStringLiteral("Sent Log.txt"));
    EXPECT_EQ(prompter.asked[0].filter, QStringLiteral("Text files (*.txt)"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved copy is the log followed by one more CRLF.
    EXPECT_EQ(saved.readAll(), QByteArray("a@example.test\r\nb@example.test\r\n\r\n"));
}

TEST_F(SendingWindowTest, ResultsListTheLogsOfTheLatestTwentyRunsByDate) {
    const QString logs = folder + QStringLiteral("Logs/");
    QDir().mkpath(logs);
    const QDateTime first(QDate(2026, 12, 1), QTime(9, 0, 0));
    // Twenty-two runs share one Logs folder; only run 21 writes a sent log. File times are set by
    // hand so the archive stamps are predictable.
    for (int run = 1; run <= 22; ++run) {
        SendLogs l;
        ASSERT_TRUE(l.Open(logs));
        l.Write(LogKind::Session, QStringLiteral("run %1").arg(run));
        if (run == 21) l.Write(LogKind::Sent, QStringLiteral("a@example.test"));
        l.Close();
        QFile journal(logs + QStringLiteral("delivery.csv"));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write("run\r\n");
        journal.flush();
        // The journal is stamped two seconds before the session log, so a stamp taken from the
        // journal would differ from the one checked.
        journal.setFileTime(first.addSecs(60 * run - 2), QFileDevice::FileModificationTime);
        journal.close();
        // Each run ends a minute after the one before; the sent log a second before the
        // session log, so the run's stamp is the session log's time.
        for (const char* name : {"session.log", "sent.log"}) {
            QFile f(logs + QLatin1String(name));
            // Skips files absent or empty this run; the sent log has content only in run 21.
            if (f.size() == 0 || !f.open(QIODevice::ReadWrite)) continue;
            const int early = QLatin1String(name) == QLatin1String("sent.log") ? 1 : 0;
            // Run n's session log gets 60·n seconds after first; for run 21 that is 1260 s, 21
            // minutes later, the stamp in its journal's archived name.
            f.setFileTime(first.addSecs(60 * run - early), QFileDevice::FileModificationTime);
        }
    }
    // 21 earlier runs left copies; the oldest one went.
    const QStringList kept = QDir(logs).entryList({QStringLiteral("session 2026-*.log")});
    EXPECT_EQ(kept.size(), 20);
    EXPECT_FALSE(kept.contains(QStringLiteral("session 2026-12-01 09.01.00.log")));
    // Each run's journal goes with its logs, under the run's stamp.
    const QStringList journals = QDir(logs).entryList({QStringLiteral("delivery 2026-*.csv")});
    EXPECT_EQ(journals.size(), 20);
    EXPECT_TRUE(journals.contains(QStringLiteral("delivery 2026-12-01 09.21.00.csv")));

    ResultsInfo info;
    info.groupName = QStringLiteral("Friends");
    info.logFolder = logs;
    SendResultsWindow r(info);
    QStringList rows;
    for (int i = 0; i < r.LogList()->count(); ++i) rows << r.LogList()->item(i)->text();
    ASSERT_EQ(rows.size(), 5 + 20 + 1);  // this run's five, 20 session copies, one sent copy
    // Archived rows follow the five current ones, newest run first, each run's sent copy after its
    // session copy.
    EXPECT_EQ(rows[4], QStringLiteral("Filtered Log"));
    EXPECT_EQ(rows[5], QStringLiteral("2026-12-01 09:21:00  Session Log"));
    EXPECT_EQ(rows[6], QStringLiteral("2026-12-01 09:21:00  Sent Log"));
    EXPECT_EQ(rows[7], QStringLiteral("2026-12-01 09:20:00  Session Log"));
    EXPECT_EQ(rows.last(), QStringLiteral("2026-12-01 09:02:00  Session Log"));

    // Row 6 is run 21's sent copy; its path opens the archived file, not the current sent log.
    r.LogList()->setCurrentRow(6);
    QFile copy(r.SelectedLogPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("a@example.test\r\n"));
    r.SaveAs();  // cancelled: the script has no file name
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].folder, QStringLiteral("sent 2026-12-01 09.21.00.txt"));
}

// A server that takes every message, a little slowly; safe for several
// connections at once.
class AcceptingTransport : public RunTransport {
  public:
    // Only the counter is shared between instances; each transport keeps its own connected_ flag.
    AcceptingTransport(mail::SessionOutput& out, std::atomic<int>& taken)
        : out_(out), taken_(taken) {}
    bool ConnectNow() override {
        out_.SessionLine(QStringLiteral("Connecting to mail.example.test"));
        return connected_ = true;
    }
    void StartTransaction() override {}
    bool GiveSender(bool) override { return true; }
    // Every recipient is accepted with reply code 250.
    RecipientResult GiveRecipient(const QString&) override { return {true, 250}; }
    EnvelopeResult PersonalEnvelope(const QString& address) override {
        out_.SessionLine(QStringLiteral("C> RCPT TO: <") + address + QLatin1Char('>'));
        return EnvelopeResult::Accepted;
    }
    bool Transfer(mail::MessageBuilder& builder, const mail::RecipientSource* recipient,
                  const QStringList&) override {
        QByteArray data;
        // Each message is still built for its recipient, so a failed build fails the transfer; the
        // sleep gives each transfer a measurable duration.
        if (!builder.BuildMessage(recipient, data)) return false;
        QThread::msleep(5);
        // Counted only after a successful build; the increment is atomic because several
        // connections run at once.
        ++taken_;
        out_.SessionLine(QStringLiteral("S> 250 queued"));
        return true;
    }
    void EndConnection(EndVariant) override { connected_ = false; }
    void AbortConnection() override { connected_ = false; }
    bool IsConnected() const override { return connected_; }
    void StopSending() override {}

  private:
    mail::SessionOutput& out_;
    std::atomic<int>& taken_;
    bool connected_ = false;
};

// Four connections with GroupLets of 5: once each has sent one GroupLet and paused, 4 × 5 = 20
// messages are out.
TEST_F(SendingWindowTest, FourConnectionsShowTheirStatesAndTheTotals) {
    m.Connections = 4;
    m.GroupLetLimit = 5;
    m.GroupLetPauseIndex = 3;
    pauseMs = 60000;
    std::atomic<int> taken{0};
    RunEnvironment env = Env();
    // Every transport this factory makes shares taken by reference.
    env.makeTransport = [&taken](mail::OutboundMessage&, mail::SessionOutput& so) {
        return std::unique_ptr<RunTransport>(std::make_unique<AcceptingTransport>(so, taken));
    };
    SendingWindow w(m, env);
    ResultsInfo shown;
    w.SetResultsPresenter([&](const ResultsInfo& info) { shown = info; });
    // One row per connection, shown before the run starts.
    ASSERT_EQ(w.ConnectionList()->count(), 4);
    EXPECT_FALSE(w.ConnectionList()->isHidden());
    prompter.answers = {QMessageBox::Yes};
    // Once every connection has sent its GroupLet of 5 and pauses: the rows
    // say so, the counters are the totals; then Stop.
    QStringList rows;
    QString sentTo;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        // Waits until all four rows show a pause and the total has reached 20 before recording
        // them.
        for (int i = 0; i < 4; ++i)
            if (!w.ConnectionList()->item(i)->text().contains(QLatin1String("Paused"))) return;
        if (w.CounterText("lblSentTo") != QLatin1String("20")) return;
        poll.stop();
        for (int i = 0; i < 4; ++i) rows << w.ConnectionList()->item(i)->text();
        sentTo = w.CounterText("lblSentTo");
        if (const char* dir = getenv("FLOCK_SCREENSHOT_DIR"))
            w.grab().save(QString::fromLocal8Bit(dir) +
                          QStringLiteral("/sending-window-4-connections.png"));
        w.StopButton()->click();
    });
    poll.start(20);
    EXPECT_EQ(w.RunSend(), SendingOutcome::Stopped);
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(
            rows[i].startsWith(QStringLiteral("Connection %1: Paused: Will Resume in ").arg(i + 1)))
            << rows[i].toStdString();
    EXPECT_EQ(sentTo, QStringLiteral("20"));
    EXPECT_EQ(shown.state, RunState::StoppedByUser);
    EXPECT_EQ(shown.counters.sentTo, 20);
    // Counters, transfers and sent.log lines all agree at 20.
    EXPECT_EQ(taken.load(), 20);
    QFile sent(folder + QStringLiteral("Logs/sent.log"));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
    // Each sent.log line ends with CRLF, so 20 line ends mean 20 logged recipients.
    EXPECT_EQ(sent.readAll().count("\r\n"), 20);
}

}  // namespace
