// The send run against real servers on 127.0.0.1 (aiosmtpd and smtp-sink,
// started by mail/tests/servers/run_server_tests.sh) and against a peer
// that injects faults. Every case checks the logs, the counters and what the
// server received.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QThread>
#include "testkit/ScratchFolder.h"

#include "FaultPeer.h"
#include "core/IniFile.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"
#include "sendrun/SendRun.h"

using namespace sendrun;

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct Rec {
    QString email;
    QString city = QStringLiteral("Leeds");
    QDate added{2026, 1, 5};
    bool deleted = false;
    QString first;
};

QString Addr(int n) {
    return QStringLiteral("r%1@example.test").arg(n, 6, 10, QLatin1Char('0'));
}

std::vector<Rec> Numbered(int count) {
    std::vector<Rec> recs;
    for (int n = 1; n <= count; ++n) {
        Rec r;
        r.email = Addr(n);
        r.first = QStringLiteral("First%1").arg(n);
        recs.push_back(r);
    }
    return recs;
}

QStringList Addrs(std::initializer_list<int> ns) {
    QStringList out;
    for (int n : ns) out << Addr(n);
    return out;
}

QStringList AddrRange(int from, int to) {
    QStringList out;
    for (int n = from; n <= to; ++n) out << Addr(n);
    return out;
}

QStringList Sorted(QStringList l) {
    l.sort();
    return l;
}

class Recorder : public RunObserver {
  public:
    void SessionLine(const QString& line) override {
        lines << line;
        if (onLine) onLine(line);
    }
    void ListLine(const QString& line) override { listOnly << line; }
    void Counters(const RunCounters& c) override {
        if (c.position > 0 && firstPosition == 0) firstPosition = c.position;
        last = c;
    }
    void Pump() override {
        if (onPump) onPump();
    }
    void PauseCountdown(int secondsLeft) override {
        if (onPause && secondsLeft >= 0) onPause();
    }
    bool AskYesNo(const QString& text) override {
        questions << text;
        return answer;
    }
    void ShowError(const QString& text) override { errors << text; }
    qsizetype Count(const QString& line) const { return lines.count(line); }
    bool Has(const QString& line) const { return lines.contains(line); }

    QStringList lines, listOnly, questions, errors;
    qint64 firstPosition = 0;
    RunCounters last;
    std::function<void()> onPause;
    std::function<void()> onPump;
    std::function<void(const QString&)> onLine;
    bool answer = true;
};

// The name beside sendrun::Recorder (the run's records).
using Observer = Recorder;

template <class F>
FaultPeer::Rules Rules(F set) {
    FaultPeer::Rules r;
    set(r);
    return r;
}

struct Received {
    QStringList rcpts;
    QString subject;
};

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.IsValid());
        folder = dir.Dir() + QLatin1Char('/');
        m.ServerHost = QStringLiteral("127.0.0.1");
        m.TimeoutSeconds = 10;
        m.HeloDomain = QStringLiteral("localhost");
        m.GroupName = QStringLiteral("Friends");
        m.FromAddress = QStringLiteral("sender@example.test");
        m.FromName = QStringLiteral("Sender");
        m.Subject = QStringLiteral("Hello !*FIRST_NAME*!");
        m.TextBody = QStringLiteral("Dear !*FIRST_NAME*!,\r\nthe news.");
        m.CharsetName = QStringLiteral("utf-8");
        m.GroupLetPauseIndex = 1;
    }

    void MakeGroup(const std::vector<Rec>& recs, const QString& name = QStringLiteral("Friends")) {
        recbox::RecBox db;
        const std::string path = (folder + name + QStringLiteral(".gdb")).toStdString();
        groups::layout::CreateGroupTable(db, path);
        db.StartDb(path);
        for (const Rec& r : recs) {
            db.AddNew();
            db.SetField("EmailAddress", recbox::Value(r.email.toStdString()));
            db.SetField("FirstName", recbox::Value(r.first.toStdString()));
            db.SetField("City", recbox::Value(r.city.toStdString()));
            db.SetField("DateAdded", recbox::Value(recbox::OleDate::FromCivil(
                                         r.added.year(), r.added.month(), r.added.day())));
            if (r.deleted) db.Delete();
        }
        m.GroupSize = db.RecordCount();
        db.StopDb();
    }

    void MakeExclusions(const QList<QPair<QString, QString>>& entries) {
        recbox::RecBox db;
        const std::string path = (folder + QStringLiteral("Exclusion List.gdb")).toStdString();
        db.StartCreate();
        db.AddField("EmailAddress", recbox::kText, 75);
        db.AddField("Group", recbox::kText, 200);
        db.CreateDb(path);
        db.StartDb(path);
        for (const auto& [address, group] : entries) {
            db.AddNew();
            db.SetField("EmailAddress", recbox::Value(address.toStdString()));
            db.SetField("Group", recbox::Value(group.toStdString()));
        }
        db.StopDb();
    }

    RunEnvironment Env() {
        RunEnvironment env = RunEnvironment::System(folder);
        env.pauseMilliseconds = [this](int index) { return PauseSeconds(index) ? pauseMs : 0; };
        env.relayRestMs = relayRestMs;
        const QByteArray cert = qgetenv("FLOCK_TLS_CERT");
        if (!cert.isEmpty())
            env.connection.extraCaCertificates =
                QSslCertificate::fromPath(QString::fromLocal8Bit(cert));
        return env;
    }

    RunState RunIt(std::optional<QSet<QString>> only = std::nullopt) {
        RunEnvironment env = Env();
        env.onlyRecipients = std::move(only);
        SendRun run(m, rec, env);
        state = run.Run();
        counters = run.Counters();
        lastError = run.LastError();
        return state;
    }

    QStringList Log(const char* name) const {
        QFile f(folder + QStringLiteral("Logs/") + QString::fromLatin1(name));
        if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("<missing>")};
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\n")) << name;
        QStringList lines = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    // The delivery journal as Python's csv module reads it: one object per
    // row, keyed by the caption line.
    QList<QJsonObject> JournalRows() const {
        QProcess py;
        py.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
                                 "    print(json.dumps(list(csv.DictReader(f, strict=True))))\n"),
                  folder + QStringLiteral("Logs/delivery.csv")});
        EXPECT_TRUE(py.waitForFinished(30000));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        QList<QJsonObject> rows;
        for (const QJsonValue& v : QJsonDocument::fromJson(py.readAllStandardOutput()).array())
            rows << v.toObject();
        return rows;
    }

    // The pool cases: 60 numbered recipients over 2 connections in GroupLets
    // of 5, personal or bulk (one text for all).
    void PoolRunOf60(bool bulk) {
        MakeGroup(Numbered(60));
        m.Connections = 2;
        m.GroupLetLimit = 5;
        m.BulkMode = bulk;
        if (bulk) {
            m.Subject = m.TextBody = QStringLiteral("Same for all");
            m.BulkToText = QStringLiteral("Friends");
        }
    }

    // Checks that `mailed` are the sent ones and `failed` the others, each
    // once, in sent.log, "recipient errors.log", the counters and the
    // journal, which has one row per recipient; returns the journal's rows
    // of the failed ones.
    QList<QJsonObject> ExpectExactRecords(const QStringList& mailed, const QStringList& failed) {
        EXPECT_EQ(Sorted(mailed + failed), AddrRange(1, 60));
        EXPECT_EQ(Sorted(Log("sent.log")), Sorted(mailed));
        EXPECT_EQ(Sorted(Log("recipient errors.log")), Sorted(failed));
        EXPECT_EQ(counters.sentTo, mailed.size());
        EXPECT_EQ(counters.errors, failed.size());
        const QList<QJsonObject> rows = JournalRows();
        EXPECT_EQ(rows.size(), 60);
        QStringList sentRows, failedRows;
        QList<QJsonObject> failures;
        for (const QJsonObject& row : rows) {
            const QString address = row[QStringLiteral("Address")].toString();
            if (row[QStringLiteral("Outcome")].toString() == QStringLiteral("sent")) {
                sentRows << address;
                EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(), QStringLiteral("250"));
            } else {
                failedRows << address;
                failures << row;
            }
        }
        EXPECT_EQ(Sorted(sentRows), Sorted(mailed));
        EXPECT_EQ(Sorted(failedRows), Sorted(failed));
        return failures;
    }

    QString Tech(const char* key) const {
        return core::ReadIniValue(folder + QStringLiteral("ew.dat"), QStringLiteral("Tech"),
                                  QString::fromLatin1(key), QString());
    }

    // aiosmtpd, started by the server script; its messages, oldest first.
    bool UseAiosmtpd() {
        const QByteArray port = qgetenv("FLOCK_AIOSMTPD_PORT");
        aioDir = QString::fromLocal8Bit(qgetenv("FLOCK_AIOSMTPD_DIR"));
        if (port.isEmpty() || aioDir.isEmpty()) return false;
        m.ServerPort = QString::fromLatin1(port);
        QDir d(aioDir);
        for (const QString& f : d.entryList(QDir::Files)) d.remove(f);
        return true;
    }
    QList<Received> AioMessages() const {
        QList<Received> out;
        QDir d(aioDir);
        for (const QString& name :
             d.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            QFile f(d.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) continue;
            Received r;
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QString l = QString::fromUtf8(line).trimmed();
                if (l.startsWith(QLatin1String("X-Envelope-To: ")))
                    r.rcpts = l.mid(15).split(QLatin1Char(','));
                else if (l.startsWith(QLatin1String("Subject: ")) && r.subject.isEmpty())
                    r.subject = l.mid(9);
                if (l.isEmpty()) break;
            }
            out << r;
        }
        return out;
    }

    testkit::ScratchFolder dir;
    QString folder;
    QString aioDir;
    qint64 pauseMs = 30;
    qint64 relayRestMs = 20;  // how long a refusing server of a pool rests
    mail::OutboundMessage m;
    Recorder rec;
    RunState state = RunState::StoppedByError;
    RunCounters counters;
    QString lastError;
};

#define NEED_AIOSMTPD() \
    if (!UseAiosmtpd()) \
    GTEST_FAIL()        \
        << "aiosmtpd not started: run this test through mail/tests/servers/run_server_tests.sh"

// --- GroupLets against aiosmtpd ---------------------------------------------------

TEST_F(RunTest, PersonalModeReconnectsAfterEveryGroupLetOf25) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(60));
    m.GroupLetLimit = 25;
    // The error of an earlier run is cleared when this one starts.
    ASSERT_TRUE(core::WriteIniValue(folder + QStringLiteral("ew.dat"), QStringLiteral("Tech"),
                                    QStringLiteral("LError"), QStringLiteral("An earlier error")));
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();

    const QList<Received> got = AioMessages();
    ASSERT_EQ(got.size(), 60);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(got[i].rcpts, QStringList{Addr(i + 1)});
        EXPECT_EQ(got[i].subject, QStringLiteral("Hello First%1").arg(i + 1));
    }
    EXPECT_EQ(counters.sentTo, 60);
    EXPECT_EQ(counters.errors, 0);
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 60));
    EXPECT_EQ(Log("recipient errors.log"), QStringList());
    EXPECT_EQ(rec.Count(QStringLiteral("Pausing for 5 Seconds")), 2);
    EXPECT_EQ(rec.Count(QStringLiteral("Connecting to 127.0.0.1")), 3);
    EXPECT_TRUE(rec.Has(QStringLiteral("Send Completed")));
    EXPECT_EQ(Log("session.log"), rec.lines);
    EXPECT_EQ(Tech("scount"), QStringLiteral("60"));
    EXPECT_EQ(Tech("pcount"), QStringLiteral("60"));
    EXPECT_EQ(Tech("lBULK"), QStringLiteral("False"));
    EXPECT_EQ(Tech("mcount"), QStringLiteral("1"));
    EXPECT_EQ(Tech("Action"), QStringLiteral("Success"));
    EXPECT_EQ(Tech("LError"), QString());
}

TEST_F(RunTest, BulkModeSendsThreeMessagesOf25_25And10) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(60));
    m.BulkMode = true;
    m.BulkToText = QStringLiteral("Friends");
    m.Subject = QStringLiteral("News for all");
    m.TextBody = QStringLiteral("The news.");
    m.GroupLetLimit = 25;
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();

    const QList<Received> got = AioMessages();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].rcpts, AddrRange(1, 25));
    EXPECT_EQ(got[1].rcpts, AddrRange(26, 50));
    EXPECT_EQ(got[2].rcpts, AddrRange(51, 60));
    EXPECT_EQ(counters.sentTo, 60);
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 60));
    EXPECT_EQ(rec.Count(QStringLiteral("Pausing for 5 Seconds")), 2);
    EXPECT_EQ(rec.Count(QStringLiteral("Message From: <sender@example.test>")), 2);
    EXPECT_EQ(Tech("bcount"), QStringLiteral("60"));
    EXPECT_EQ(Tech("lBULK"), QStringLiteral("True"));
}

TEST_F(RunTest, StopDuringAPauseEndsTheRunAtOnce) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(60));
    m.BulkMode = true;
    m.Subject = QStringLiteral("News");
    m.TextBody = QStringLiteral("The news.");
    m.GroupLetLimit = 25;
    m.GroupLetPauseIndex = 3;
    pauseMs = 60000;
    SendRun* current = nullptr;
    rec.onPause = [&] { current->RequestStop(); };
    QElapsedTimer t;
    t.start();
    SendRun run(m, rec, Env());
    current = &run;
    EXPECT_EQ(run.Run(), RunState::StoppedByUser);
    EXPECT_LT(t.elapsed(), 20000);

    const QList<Received> got = AioMessages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rcpts, AddrRange(1, 25));
    EXPECT_EQ(run.Counters().sentTo, 25);
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 25));
    EXPECT_TRUE(rec.Has(QStringLiteral("Pausing for 1 Minute")));
    EXPECT_TRUE(rec.Has(QStringLiteral("Send Stopped by User")));
    EXPECT_EQ(Tech("Action"), QStringLiteral("Stopped By User"));
    EXPECT_EQ(Tech("lscount"), QStringLiteral("25"));
    EXPECT_EQ(ResultStatusText(RunState::StoppedByUser, false, 25),
              QStringLiteral("Mailing Stopped by User"));
}

TEST_F(RunTest, PartialSendThreeToFiveMailsExactlyThose) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(8));
    m.PartialSend = true;
    m.PartialStart = 3;
    m.PartialEnd = 5;
    ASSERT_EQ(RunIt(), RunState::Completed);
    const QList<Received> got = AioMessages();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].rcpts, QStringList{Addr(3)});
    EXPECT_EQ(got[2].rcpts, QStringList{Addr(5)});
    EXPECT_EQ(rec.firstPosition, 3);
    EXPECT_EQ(counters.position, 5);
    EXPECT_EQ(Log("sent.log"), Addrs({3, 4, 5}));
    EXPECT_TRUE(rec.Has(QStringLiteral("** Partial Send Started at Recipient # 3")));
    EXPECT_TRUE(rec.Has(QStringLiteral("** Partial Send Complete at Recipient # 5")));
    EXPECT_EQ(ResultStatusText(state, true, counters.sentTo),
              QStringLiteral("Partial Send Completed Successfully"));
    EXPECT_EQ(ResultSizeText(8, true, 3, 5), QStringLiteral("8  - Partial Send Window Size = 3"));
}

// --- smtp-sink -------------------------------------------------------------------

TEST_F(RunTest, SmtpSinkTakesTheGroupInBothModes) {
    const QByteArray port = qgetenv("FLOCK_SINK_PLAIN_PORT");
    if (port.isEmpty())
        GTEST_FAIL() << "smtp-sink not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    m.ServerPort = QString::fromLatin1(port);
    MakeGroup(Numbered(60));
    m.GroupLetLimit = 25;
    for (bool bulk : {false, true}) {
        m.BulkMode = bulk;
        if (bulk) m.Subject = m.TextBody = QStringLiteral("Same for all");
        ASSERT_EQ(RunIt(), RunState::Completed) << bulk;
        EXPECT_EQ(counters.sentTo, 60);
        EXPECT_EQ(Log("sent.log"), AddrRange(1, 60));
    }
    EXPECT_EQ(Tech("scount"), QStringLiteral("120"));
    EXPECT_EQ(Tech("mcount"), QStringLiteral("2"));
}

TEST_F(RunTest, SmtpSinkRefusingEveryRecipientMailsNobody) {
    const QByteArray port = qgetenv("FLOCK_SINK_REJECT_PORT");
    if (port.isEmpty())
        GTEST_FAIL() << "smtp-sink not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    m.ServerPort = QString::fromLatin1(port);
    MakeGroup(Numbered(5));
    ASSERT_EQ(RunIt(), RunState::Completed);
    EXPECT_EQ(counters.sentTo, 0);
    EXPECT_EQ(counters.errors, 5);
    EXPECT_EQ(Log("recipient errors.log"), AddrRange(1, 5));
    EXPECT_EQ(Log("sent.log"), QStringList());
    EXPECT_EQ(ResultStatusText(state, false, 0),
              QStringLiteral("Send Process Complete - (NOTE: 0 Recipients Mailed)"));
    EXPECT_EQ(Tech("lecount"), QStringLiteral("5"));
}

// --- faults ----------------------------------------------------------------------

TEST_F(RunTest, RefusedRecipientsCostOnlyThemselves) {
    MakeGroup(Numbered(10));
    m.GroupLetLimit = 3;  // only accepted recipients count toward a GroupLet
    for (bool bulk : {false, true}) {
        FaultPeer peer(Rules([](auto& r) { r.refuseRcpt = {Addr(3), Addr(7)}; }));
        m.ServerPort = QString::number(peer.Port());
        m.BulkMode = bulk;
        if (bulk) m.Subject = m.TextBody = QStringLiteral("Same for all");
        ASSERT_EQ(RunIt(), RunState::Completed) << bulk;
        EXPECT_EQ(counters.sentTo, 8);
        EXPECT_EQ(counters.errors, 2);
        EXPECT_EQ(Log("recipient errors.log"), Addrs({3, 7}));
        EXPECT_EQ(Log("sent.log"), Addrs({1, 2, 4, 5, 6, 8, 9, 10}));
        EXPECT_TRUE(rec.Has(QStringLiteral("S> 550 5.1.1 User unknown")));
        QStringList delivered;
        for (const auto& msg : peer.Messages()) delivered << msg.rcpts;
        EXPECT_EQ(delivered, Addrs({1, 2, 4, 5, 6, 8, 9, 10}));
        EXPECT_EQ(peer.Messages().size(), bulk ? 3 : 8);
        EXPECT_EQ(peer.Connections(), 3);  // GroupLets {1,2,4} {5,6,8} {9,10}
    }
}

TEST_F(RunTest, RefusedSenderEndsTheRunByError) {
    MakeGroup(Numbered(3));
    for (bool bulk : {false, true}) {
        FaultPeer peer(Rules([](auto& r) { r.refuseSender = true; }));
        m.ServerPort = QString::number(peer.Port());
        m.BulkMode = bulk;
        rec.lines.clear();
        ASSERT_EQ(RunIt(), RunState::StoppedByError) << bulk;
        EXPECT_TRUE(rec.Has(QStringLiteral("E> Address Error: 550 - 5.7.1 Sender rejected")));
        EXPECT_TRUE(rec.Has(QStringLiteral("Send Stopped by Error")));
        EXPECT_EQ(peer.Messages().size(), 0);
        EXPECT_EQ(Log("sent.log"), QStringList());
        EXPECT_EQ(Tech("Action"), QStringLiteral("Send Stopped by Error"));
    }
}

// A connection fault of the peer, and what the run makes of it.
struct ConnectionFault {
    const char* name;
    int recipients;
    FaultPeer::Rules rules;
    bool bulk;
    int groupLetLimit;              // 0: the fixture's
    QList<QStringList> accepted;    // the messages the peer answered, their recipients
    QList<QStringList> unanswered;  // messages whose data the peer read but never answered
    int sentTo;
    int errors;
    QStringList errorLog;  // "recipient errors.log"
    QStringList sentLog;
    int connections;  // 0: not pinned
};

// Names the case in the test's output.
void PrintTo(const ConnectionFault& c, std::ostream* os) {
    *os << c.name;
}

QList<QStringList> OneEach(const QStringList& addrs) {
    QList<QStringList> out;
    for (const QString& a : addrs) out << QStringList{a};
    return out;
}

const ConnectionFault kConnectionFaults[] = {
    // Closed right after the third message was answered: the connection is
    // remade and nobody is lost.
    {.name = "ClosedBetweenMessagesIsRemadeAndNobodyIsLost",
     .recipients = 8,
     .rules = Rules([](auto& r) { r.closeAfterMessage = 3; }),
     .bulk = false,
     .groupLetLimit = 0,
     .accepted = OneEach(AddrRange(1, 8)),
     .unanswered = {},
     .sentTo = 8,
     .errors = 0,
     .errorLog = {},
     .sentLog = AddrRange(1, 8),
     .connections = 2},
    // Dropped during the third message's data: that recipient is an error.
    {.name = "DroppedDuringDataCountsThatRecipientAsAnError",
     .recipients = 6,
     .rules = Rules([](auto& r) { r.dropInData = 3; }),
     .bulk = false,
     .groupLetLimit = 0,
     .accepted = OneEach(Addrs({1, 2, 4, 5, 6})),
     .unanswered = {QStringList{Addr(3)}},
     .sentTo = 5,
     .errors = 1,
     .errorLog = Addrs({3}),
     .sentLog = Addrs({1, 2, 4, 5, 6}),
     .connections = 0},
    // With PIPELINING the third message's reply is read with the fourth
    // envelope's: the 250 comes before the close, so the third is sent and
    // the fourth is given again on a new connection.
    {.name = "PipelinedClosedAfterAnAnsweredMessageGivesTheNextAgain",
     .recipients = 8,
     .rules = Rules([](auto& r) {
         r.pipelining = true;
         r.closeAfterMessage = 3;
     }),
     .bulk = false,
     .groupLetLimit = 0,
     .accepted = OneEach(AddrRange(1, 8)),
     .unanswered = {},
     .sentTo = 8,
     .errors = 0,
     .errorLog = {},
     .sentLog = AddrRange(1, 8),
     .connections = 2},
    // With PIPELINING, dropped after the third message's data while the
    // fourth envelope is already written: the third is lost (never sent
    // again), the fourth goes out on a new connection.
    {.name = "PipelinedDroppedAfterTheDataLosesThatMessageAndGivesTheNextAgain",
     .recipients = 6,
     .rules = Rules([](auto& r) {
         r.pipelining = true;
         r.dropInData = 3;
     }),
     .bulk = false,
     .groupLetLimit = 0,
     .accepted = OneEach(Addrs({1, 2, 4, 5, 6})),
     .unanswered = {QStringList{Addr(3)}},
     .sentTo = 5,
     .errors = 1,
     .errorLog = Addrs({3}),
     .sentLog = Addrs({1, 2, 4, 5, 6}),
     .connections = 2},
    // Bulk: lost after the third RCPT, a new transaction carries the whole batch.
    {.name = "BulkLostMidBatchStartsANewTransactionWithTheBatch",
     .recipients = 6,
     .rules = Rules([](auto& r) { r.closeAfterRcpt = 3; }),
     .bulk = true,
     .groupLetLimit = 0,
     .accepted = {AddrRange(1, 6)},
     .unanswered = {},
     .sentTo = 6,
     .errors = 0,
     .errorLog = {},
     .sentLog = AddrRange(1, 6),
     .connections = 0},
    // Bulk: the first batch's data fails, so its recipients are errors.
    {.name = "BulkBatchWhoseDataFailsIsCountedAndLoggedAsErrors",
     .recipients = 6,
     .rules = Rules([](auto& r) { r.dropInData = 1; }),
     .bulk = true,
     .groupLetLimit = 3,
     .accepted = {AddrRange(4, 6)},
     .unanswered = {AddrRange(1, 3)},
     .sentTo = 3,
     .errors = 3,
     .errorLog = AddrRange(1, 3),
     .sentLog = AddrRange(4, 6),
     .connections = 0},
};

class RunFaultTest : public RunTest, public ::testing::WithParamInterface<ConnectionFault> {};

TEST_P(RunFaultTest, ConnectionFaultsLoseNobody) {
    const ConnectionFault& c = GetParam();
    MakeGroup(Numbered(c.recipients));
    FaultPeer peer(c.rules);
    m.ServerPort = QString::number(peer.Port());
    m.BulkMode = c.bulk;
    if (c.bulk) m.Subject = m.TextBody = QStringLiteral("Same for all");
    if (c.groupLetLimit > 0) m.GroupLetLimit = c.groupLetLimit;
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
    QList<QStringList> accepted, unanswered;
    for (const auto& msg : peer.Messages()) accepted << msg.rcpts;
    for (const auto& msg : peer.Unanswered()) unanswered << msg.rcpts;
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(unanswered, c.unanswered);
    EXPECT_EQ(counters.sentTo, c.sentTo);
    EXPECT_EQ(counters.errors, c.errors);
    EXPECT_EQ(Log("recipient errors.log"), c.errorLog);
    EXPECT_EQ(Log("sent.log"), c.sentLog);
    if (c.connections > 0) {
        EXPECT_EQ(peer.Connections(), c.connections);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RunFaultTest, ::testing::ValuesIn(kConnectionFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// --- one round trip per personal message (PIPELINING) -------------------------------

// With PIPELINING the reply to the end of a message's data is read together
// with the replies to the next envelope (written first), and the message is
// recorded then, before anything of the next one is looked at. A refusal or
// a drop there costs that message only, recorded as without pipelining.
TEST_F(RunTest, PipelinedEndOfDataRepliesAreRecordedBeforeTheNextEnvelopesReplies) {
    struct Case {
        const char* name;
        QByteArray reply;  // to the third message's end of data; "": dropped there
        const char* outcome;
        const char* code;
        QStringList lines;  // from the third "Sending Message" on; "E> *": any error line
        int connections;
    };
    const Case cases[] = {
        {"refused",
         "550 5.7.1 Message refused",
         "refused",
         "550",
         {QStringLiteral("Sending Message"),
          QStringLiteral("E> Recipient Mailbox Is invalid Or unavailable (27134) XE:7"),
          QStringLiteral("S> 550 5.7.1 Message refused"),
          QStringLiteral("Initiating Mail Transaction"), QStringLiteral("S> 250 2.0.0 Ok"),
          QStringLiteral("C> FROM: <sender@example.test>"), QStringLiteral("S> 250 2.1.0 Ok"),
          QStringLiteral("C> RCPT TO: <") + Addr(4) + QLatin1Char('>'),
          QStringLiteral("S> 250 2.1.5 Ok"), QStringLiteral("Building Message")},
         1},
        {"deferred",
         "451 4.3.0 Try again later",
         "temporary failure",
         "451",
         {QStringLiteral("Sending Message"),
          QStringLiteral("E> Command aborted by server (27130) XE:7"),
          QStringLiteral("S> 451 4.3.0 Try again later"),
          QStringLiteral("Initiating Mail Transaction")},
         1},
        {"dropped",
         "",
         "connection lost",
         "",
         {QStringLiteral("Sending Message"), QStringLiteral("E> *"),
          QStringLiteral("Initiating Mail Transaction")},
         2},
    };
    MakeGroup(Numbered(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultPeer peer(Rules([&](auto& r) {
            r.pipelining = true;
            if (c.reply.isEmpty())
                r.dropInData = 3;
            else
                r.endReplies = {{3, c.reply}};
            // The replies to the first four ends of data wait for the next
            // envelope; the fifth is the last of the run.
            r.awaitNextBeforeEnd = {1, 2, 3, 4};
        }));
        m.ServerPort = QString::number(peer.Port());
        rec.lines.clear();
        // The third message is in the journal before the fourth envelope's
        // replies are taken (its RCPT line is written with its reply).
        int journalLinesAtFourthRcpt = -1;
        rec.onLine = [&](const QString& line) {
            if (journalLinesAtFourthRcpt >= 0 ||
                line != QStringLiteral("C> RCPT TO: <") + Addr(4) + QLatin1Char('>'))
                return;
            QFile j(folder + QStringLiteral("Logs/delivery.csv"));
            if (j.open(QIODevice::ReadOnly))
                journalLinesAtFourthRcpt = int(j.readAll().count("\r\n"));
        };
        ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(journalLinesAtFourthRcpt, 1 + 3);
        EXPECT_EQ(peer.PipelinedEnds(), 4);  // one round trip per message
        EXPECT_EQ(peer.Connections(), c.connections);
        QList<QStringList> accepted;
        for (const auto& msg : peer.Messages()) accepted << msg.rcpts;
        EXPECT_EQ(accepted, OneEach(Addrs({1, 2, 4, 5})));
        EXPECT_EQ(counters.sentTo, 4);
        EXPECT_EQ(counters.errors, 1);
        EXPECT_EQ(Log("sent.log"), Addrs({1, 2, 4, 5}));
        EXPECT_EQ(Log("recipient errors.log"), Addrs({3}));

        const QList<QJsonObject> rows = JournalRows();
        ASSERT_EQ(rows.size(), 5);
        QSet<QString> ids;
        for (int i = 0; i < 5; ++i) {
            const QJsonObject& row = rows[i];
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(row[QStringLiteral("Record")].toString(), QString::number(i + 1));
            EXPECT_EQ(row[QStringLiteral("Address")].toString(), Addr(i + 1));
            const QString id = row[QStringLiteral("Message-ID")].toString();
            EXPECT_TRUE(id.startsWith(QLatin1Char('<'))) << id.toStdString();
            ids.insert(id);
            if (i == 2) {
                EXPECT_EQ(row[QStringLiteral("Outcome")].toString(),
                          QString::fromLatin1(c.outcome));
                EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(),
                          QString::fromLatin1(c.code));
                continue;
            }
            EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("sent"));
            EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(), QStringLiteral("250"));
            EXPECT_EQ(row[QStringLiteral("Reply Text")].toString(),
                      QStringLiteral("2.0.0 Ok: queued"));
            // Each sent line names the message the server received for it.
            const qsizetype k = i < 2 ? i : i - 1;
            ASSERT_LT(k, peer.Messages().size());
            EXPECT_TRUE(peer.Messages()[k].data.contains("Message-ID: " + id.toUtf8()));
        }
        EXPECT_EQ(ids.size(), 5);  // the third keeps its own Message-ID

        // The third message's outcome comes right after its data, before the
        // fourth envelope's lines.
        const qsizetype third = [&] {
            qsizetype at = -1;
            for (int n = 0; n < 3; ++n)
                at = rec.lines.indexOf(QStringLiteral("Sending Message"), at + 1);
            return at;
        }();
        ASSERT_GE(third, 0);
        const QStringList got = rec.lines.mid(third, c.lines.size());
        ASSERT_EQ(got.size(), c.lines.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (c.lines[i] == QLatin1String("E> *"))
                EXPECT_TRUE(got[i].startsWith(QLatin1String("E> ")) &&
                            got[i].endsWith(QLatin1String(" XE:7")))
                    << got[i].toStdString();
            else
                EXPECT_EQ(got[i], c.lines[i]);
        }
    }
}

// A stop between two messages: the last one transferred is recorded from its
// own reply before the connection ends, and nothing further is given.
TEST_F(RunTest, PipelinedStopBetweenMessagesRecordsTheLastOneFromItsReply) {
    MakeGroup(Numbered(6));
    FaultPeer peer(Rules([](auto& r) { r.pipelining = true; }));
    m.ServerPort = QString::number(peer.Port());
    SendRun* current = nullptr;
    int sending = 0;
    rec.onLine = [&](const QString& line) {
        if (line == QLatin1String("Sending Message") && ++sending == 3) current->RequestStop();
    };
    SendRun run(m, rec, Env());
    current = &run;
    ASSERT_EQ(run.Run(), RunState::StoppedByUser);
    QList<QStringList> accepted;
    for (const auto& msg : peer.Messages()) accepted << msg.rcpts;
    EXPECT_EQ(accepted, OneEach(AddrRange(1, 3)));
    EXPECT_EQ(run.Counters().sentTo, 3);
    EXPECT_EQ(run.Counters().errors, 0);
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 3));
    const QList<QJsonObject> rows = JournalRows();
    ASSERT_EQ(rows.size(), 3);
    for (const QJsonObject& row : rows)
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("sent"));
    EXPECT_EQ(
        rec.lines.mid(rec.lines.size() - 4),
        (QStringList{QStringLiteral("Sending Message"), QStringLiteral("S> 250 2.0.0 Ok: queued"),
                     QStringLiteral("Disconnected"), QStringLiteral("Send Stopped by User")}));
    EXPECT_FALSE(rec.Has(QStringLiteral("C> RCPT TO: <") + Addr(4) + QLatin1Char('>')));
}

// A partial send ends with its last message's reply, then its closing line.
TEST_F(RunTest, PipelinedPartialSendRecordsItsLastMessageBeforeTheClosingLine) {
    MakeGroup(Numbered(5));
    FaultPeer peer(Rules([](auto& r) { r.pipelining = true; }));
    m.ServerPort = QString::number(peer.Port());
    m.PartialSend = true;
    m.PartialStart = 2;
    m.PartialEnd = 3;
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Log("sent.log"), Addrs({2, 3}));
    const qsizetype end =
        rec.lines.indexOf(QStringLiteral("** Partial Send Complete at Recipient # 3"));
    ASSERT_GE(end, 2);
    EXPECT_EQ(
        rec.lines.mid(end - 2, 3),
        (QStringList{QStringLiteral("Sending Message"), QStringLiteral("S> 250 2.0.0 Ok: queued"),
                     QStringLiteral("** Partial Send Complete at Recipient # 3")}));
}

// The data of the message built last waits for the next envelope's write;
// before the window asks the user something it goes out at once.
TEST_F(RunTest, PipelinedHeldDataGoesOutBeforeTheUserIsAsked) {
    MakeGroup(Numbered(4));
    FaultPeer peer(Rules([](auto& r) { r.pipelining = true; }));
    m.ServerPort = QString::number(peer.Port());
    SendRun* current = nullptr;
    int sending = 0;
    qsizetype onServer = -1;
    rec.onLine = [&](const QString& line) {
        if (line == QLatin1String("Sending Message")) ++sending;
    };
    // The first events after the second message was built.
    rec.onPump = [&] {
        if (sending != 2 || onServer >= 0) return;
        current->SendHeldData();
        QElapsedTimer waited;
        waited.start();
        while (peer.Messages().size() < 2 && waited.elapsed() < 5000) QThread::msleep(5);
        onServer = peer.Messages().size();
    };
    SendRun run(m, rec, Env());
    current = &run;
    ASSERT_EQ(run.Run(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(onServer, 2);
    QList<QStringList> accepted;
    for (const auto& msg : peer.Messages()) accepted << msg.rcpts;
    EXPECT_EQ(accepted, OneEach(AddrRange(1, 4)));
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 4));
    EXPECT_EQ(peer.Connections(), 1);
}

// The GroupLet ends with its last accepted message: the reply of the last
// message given is read before the GroupLet's QUIT, and a refusal there lets
// the GroupLet take one more, as without pipelining.
TEST_F(RunTest, PipelinedGroupLetIsSettledBeforeItsQuit) {
    struct Case {
        const char* group;
        int recipients;
        QHash<int, QByteArray> endReplies;
        QList<int> sent;
    };
    // Three GroupLets each: {1, 2} {3, 4} {5}, and {1, 3} {4, 5} {6}.
    const Case cases[] = {
        {"AllAccepted", 5, {}, {1, 2, 3, 4, 5}},
        {"SecondRefused", 6, {{2, "550 5.7.1 Message refused"}}, {1, 3, 4, 5, 6}},
    };
    m.GroupLetLimit = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        m.GroupName = QString::fromLatin1(c.group);
        MakeGroup(Numbered(c.recipients), m.GroupName);
        FaultPeer peer(Rules([&](auto& r) {
            r.pipelining = true;
            r.endReplies = c.endReplies;
            r.awaitNextBeforeEnd = {1};
        }));
        m.ServerPort = QString::number(peer.Port());
        rec.lines.clear();
        ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(peer.PipelinedEnds(), 1);
        EXPECT_EQ(peer.Connections(), 3);
        QStringList sent;
        for (int n : c.sent) sent << Addr(n);
        QList<QStringList> accepted;
        for (const auto& msg : peer.Messages()) accepted << msg.rcpts;
        EXPECT_EQ(accepted, OneEach(sent));
        EXPECT_EQ(Log("sent.log"), sent);
        EXPECT_EQ(counters.sentTo, c.sent.size());
        // Every connection ends after the reply to its last message.
        EXPECT_EQ(rec.Count(QStringLiteral("Disconnected")), 3);
        for (qsizetype i = rec.lines.indexOf(QStringLiteral("Disconnected")); i >= 0;
             i = rec.lines.indexOf(QStringLiteral("Disconnected"), i + 1)) {
            ASSERT_GE(i, 2);
            EXPECT_EQ(rec.lines[i - 2], QStringLiteral("Sending Message"));
            EXPECT_EQ(rec.lines[i - 1], QStringLiteral("S> 250 2.0.0 Ok: queued"));
        }
    }
}

TEST_F(RunTest, UnwritableSentLogStopsTheRunByError) {
    MakeGroup(Numbered(5));
    // With PIPELINING the first message is recorded when its reply comes
    // with the second envelope's: the second message's data never goes out.
    for (bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining);
        FaultPeer peer(Rules([&](auto& r) { r.pipelining = pipelining; }));
        m.ServerPort = QString::number(peer.Port());
        QDir(folder + QStringLiteral("Logs")).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("Logs"));
        const QByteArray sentLog = QFile::encodeName(folder + QStringLiteral("Logs/sent.log"));
        // The full device's own node in place of the log: every write fails
        // for want of space. (A link to /dev/full would be refused: logs are
        // never written through links.)
        if (::mknod(sentLog.constData(), S_IFCHR | 0600, makedev(1, 7)) != 0)
            GTEST_SKIP() << "making a device node needs the right to (CAP_MKNOD)";
        rec.lines.clear();
        ASSERT_EQ(RunIt(), RunState::StoppedByError);
        EXPECT_EQ(peer.Messages().size(), 1);
        EXPECT_EQ(counters.sentTo, 1);
        EXPECT_TRUE(lastError.contains(QStringLiteral("- 61"))) << lastError.toStdString();
        EXPECT_TRUE(rec.Has(QStringLiteral("Sending Error: ") + lastError));
    }
}

TEST_F(RunTest, ALinkInPlaceOfTheSentLogIsRefusedBeforeAnyoneIsMailed) {
    MakeGroup(Numbered(5));
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    QDir().mkpath(folder + QStringLiteral("Logs"));
    const QString target = folder + QStringLiteral("elsewhere.txt");
    ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("Logs/sent.log")));
    ASSERT_EQ(RunIt(), RunState::StoppedByError);
    EXPECT_EQ(peer.Messages().size(), 0);
    EXPECT_TRUE(lastError.contains(QStringLiteral("sent.log"))) << lastError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// --- skip tests --------------------------------------------------------------------

TEST_F(RunTest, BlockFileExclusionsDateAndSendFiltersAndDeletedRecords) {
    std::vector<Rec> recs = Numbered(10);
    for (Rec& r : recs) r.added = QDate(2026, 1, 15);
    recs[4].added = QDate(2026, 1, 9);      // r5: the day before "added on or after"
    recs[5].added = QDate(2026, 1, 10);     // r6: on that day: passes
    recs[6].added = QDate(2026, 1, 20);     // r7: on the "added before" day: filtered
    recs[7].city = QStringLiteral("York");  // r8: the send filter drops it
    recs[8].deleted = true;                 // r9
    MakeGroup(recs);
    MakeExclusions({{Addr(2), QStringLiteral("All Groups")},
                    {Addr(3).toUpper(), QStringLiteral("Friends")},
                    {Addr(4), QStringLiteral("Other")}});
    const QString block = folder + QStringLiteral("block.txt");
    QFile b(block);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(Addr(1).toUpper().toUtf8() + "\r\nnot an address\r\n\r\n");
    b.close();
    m.BlockListOn = true;
    m.BlockFile = block;
    m.AddedOnOrAfterOn = true;
    m.AddedOnOrAfter = QDate(2026, 1, 10);
    m.AddedBeforeOn = true;
    m.AddedBefore = QDate(2026, 1, 20);
    const QString rule = QStringLiteral("Send where 'City'  Equals 'leeds'");
    m.SendFilters = {rule};
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();

    QStringList delivered;
    for (const auto& msg : peer.Messages()) delivered << msg.rcpts;
    EXPECT_EQ(delivered, Addrs({4, 6, 10}));
    EXPECT_EQ(counters.sentTo, 3);
    EXPECT_EQ(counters.excluded, 3);
    EXPECT_EQ(counters.filtered, 3);
    EXPECT_EQ(counters.errors, 0);
    EXPECT_EQ(counters.position, 10);
    EXPECT_EQ(Log("exclusion.log"),
              (QStringList{Addr(1) + QStringLiteral(" - found in block file"), Addr(2), Addr(3)}));
    EXPECT_EQ(Log("filters.log"),
              (QStringList{Addr(5) + QStringLiteral(" - Added On/After Date Filter"),
                           Addr(7) + QStringLiteral(" - Added Before Date Filter"),
                           Addr(8) + QStringLiteral(" - ") + rule}));
    // The block file's address is carried into the sent log before the run's own.
    EXPECT_EQ(Log("sent.log"), Addrs({1, 4, 6, 10}));
}

TEST_F(RunTest, ResumingWithThePreviousSentLogSkipsWhoGotItAndKeepsTheOldLogs) {
    MakeGroup(Numbered(8));
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    m.PartialSend = true;
    m.PartialStart = 1;
    m.PartialEnd = 5;
    ASSERT_EQ(RunIt(), RunState::Completed);
    m.PartialSend = false;
    m.BlockListOn = true;
    m.BlockFile = folder + QStringLiteral("Logs/sent.log");
    ASSERT_EQ(RunIt(), RunState::Completed);

    QStringList delivered;
    for (const auto& msg : peer.Messages()) delivered << msg.rcpts;
    EXPECT_EQ(delivered, AddrRange(1, 8));
    EXPECT_EQ(counters.excluded, 5);
    // The block file's addresses are carried into the new sent log first, so it
    // can block the next resume of the same mailing.
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 8));
    const QStringList kept = QDir(folder + QStringLiteral("Logs"))
                                 .entryList({QStringLiteral("sent *.log")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile old(folder + QStringLiteral("Logs/") + kept[0]);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll().count('\n'), 5);
    EXPECT_EQ(Tech("scount"), QStringLiteral("8"));
    EXPECT_EQ(Tech("mcount"), QStringLiteral("2"));
}

TEST_F(RunTest, AMissingBlockFileAnsweredNoStopsBeforeConnecting) {
    MakeGroup(Numbered(3));
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    m.BlockListOn = true;
    m.BlockFile = folder + QStringLiteral("gone.log");
    rec.answer = false;
    ASSERT_EQ(RunIt(), RunState::StoppedByUser);
    ASSERT_EQ(rec.questions.size(), 1);
    EXPECT_TRUE(
        rec.questions[0].startsWith(QStringLiteral("Unable to open the Block/Recovery file:")));
    EXPECT_EQ(peer.Connections(), 0);
}

TEST_F(RunTest, ASendFilterThatIsNotARuleStopsTheRunBeforeSending) {
    MakeGroup(Numbered(3));
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    m.SendFilters = {QStringLiteral("Send where 'City'  Equals 'Leeds'"),
                     QStringLiteral("Send where City Equals")};
    ASSERT_EQ(RunIt(), RunState::StoppedByError);
    EXPECT_EQ(peer.Connections(), 0);
    EXPECT_TRUE(std::any_of(rec.lines.begin(), rec.lines.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("IsFilteredError: "));
    }));
}

TEST_F(RunTest, AnEmptyGroupConnectsAndCompletesWithNobodyMailed) {
    MakeGroup({});
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    ASSERT_EQ(RunIt(), RunState::Completed);
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_EQ(counters.sentTo, 0);
    EXPECT_EQ(ResultStatusText(state, false, 0),
              QStringLiteral("Send Process Complete - (NOTE: 0 Recipients Mailed)"));
}

TEST_F(RunTest, AMissingGroupEndsByErrorWithItsMessage) {
    m.GroupName = QStringLiteral("Nobody");
    ASSERT_EQ(RunIt(), RunState::StoppedByError);
    EXPECT_EQ(rec.errors,
              QStringList{QStringLiteral("Nobody no longer appears to be a valid Group.")});
}

TEST_F(RunTest, GroupsNamedByEarlierReleasesAreSentUnsafeNamesAreNot) {
    // The data folder one level down, so that "../Outside" would lie beside it.
    folder = dir.Dir() + QStringLiteral("/data/");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString name;
        RunState want;
        int sent;
    };
    const Case cases[] = {
        {QStringLiteral("My_List"), RunState::Completed, 3},
        {QStringLiteral("Q3 list (old)"), RunState::Completed, 3},
        {QStringLiteral("../Outside"), RunState::StoppedByError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        MakeGroup(Numbered(3), c.name);
        m.GroupName = c.name;
        rec.errors.clear();
        FaultPeer peer({});
        m.ServerPort = QString::number(peer.Port());
        ASSERT_EQ(RunIt(), c.want) << rec.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(counters.sentTo, c.sent);
        EXPECT_EQ(peer.Messages().size(), c.sent);
        if (c.want == RunState::StoppedByError) {
            EXPECT_EQ(rec.errors, QStringList{c.name + " no longer appears to be a valid Group."});
            EXPECT_EQ(peer.Connections(), 0);
        }
    }
}

}  // namespace

// --- the delivery journal and the resend to failures ----------------------------------

TEST_F(RunTest, JournalRecordsEveryOutcomeAndTheResendMailsExactlyTheFailures) {
    std::vector<Rec> recs = Numbered(8);
    recs[4].added = QDate(2026, 1, 1);  // record 5: before the date filter
    MakeGroup(recs);
    MakeExclusions({{Addr(3), QStringLiteral("All Groups")}});
    QFile block(folder + QStringLiteral("block.txt"));
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.write(Addr(7).toUtf8() + "\n");
    block.close();
    m.BlockListOn = true;
    m.BlockFile = block.fileName();
    m.AddedOnOrAfterOn = true;
    m.AddedOnOrAfter = QDate(2026, 1, 5);
    // Messages go to 1, 6 and 8; the connection drops in the data of 6's.
    FaultPeer peer(Rules([](auto& r) {
        r.refuseRcpt = {Addr(2)};
        r.deferRcpt = {Addr(4)};
        r.dropInData = 2;
    }));
    m.ServerPort = QString::number(peer.Port());
    // Each line is in the file before the next recipient is given.
    int journalLinesAtLastRcpt = -1;
    rec.onLine = [&](const QString& line) {
        if (line != QStringLiteral("C> RCPT TO: <") + Addr(8) + QLatin1Char('>')) return;
        QFile j(folder + QStringLiteral("Logs/delivery.csv"));
        if (j.open(QIODevice::ReadOnly)) journalLinesAtLastRcpt = int(j.readAll().count("\r\n"));
    };
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(journalLinesAtLastRcpt, 1 + 7);

    QFile raw(folder + QStringLiteral("Logs/delivery.csv"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(
        bytes.startsWith("Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));  // CR LF line ends only

    struct Expected {
        int record;
        const char* outcome;
        const char* code;
        const char* text;  // nullptr: not checked
        bool messageId;
    };
    const Expected expected[] = {
        {1, "sent", "250", "2.0.0 Ok: queued", true},
        {2, "refused", "550", "5.1.1 User unknown", false},
        {3, "excluded", "", "", false},
        {4, "temporary failure", "451", "4.7.1 Greylisted, \"please\" retry later", false},
        {5, "filtered", "", "", false},
        {6, "connection lost", "", nullptr, true},
        {7, "skipped as blocked", "", "", false},
        {8, "sent", "250", "2.0.0 Ok: queued", true},
    };
    const QList<QJsonObject> rows = JournalRows();
    ASSERT_EQ(size_t(rows.size()), std::size(expected));
    QSet<QString> ids;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const QJsonObject& row = rows[qsizetype(i)];
        SCOPED_TRACE(e.record);
        EXPECT_EQ(row[QStringLiteral("Group")].toString(), QStringLiteral("Friends"));
        EXPECT_EQ(row[QStringLiteral("Record")].toString(), QString::number(e.record));
        EXPECT_EQ(row[QStringLiteral("Address")].toString(), Addr(e.record));
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QString::fromLatin1(e.outcome));
        EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(), QString::fromLatin1(e.code));
        if (e.text)
            EXPECT_EQ(row[QStringLiteral("Reply Text")].toString(), QString::fromUtf8(e.text));
        else
            EXPECT_FALSE(row[QStringLiteral("Reply Text")].toString().isEmpty());
        const QString id = row[QStringLiteral("Message-ID")].toString();
        EXPECT_EQ(id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>')), e.messageId)
            << id.toStdString();
        if (e.messageId) ids.insert(id);
        EXPECT_TRUE(
            QDateTime::fromString(row[QStringLiteral("Time")].toString(), Qt::ISODate).isValid());
    }
    EXPECT_EQ(ids.size(), 3);  // one Message-ID per message built
    // The Message-ID of a sent line is the one the server received.
    ASSERT_EQ(peer.Messages().size(), 2);
    EXPECT_TRUE(peer.Messages()[0].data.contains(
        "Message-ID: " + rows[0][QStringLiteral("Message-ID")].toString().toUtf8()));

    // The resend: exactly the 4xx and the lost connection.
    RetryList retry;
    QString error;
    ASSERT_TRUE(ReadRetryList(folder + QStringLiteral("Logs/delivery.csv"), &retry, &error))
        << error.toStdString();
    EXPECT_EQ(retry.group, QStringLiteral("Friends"));
    EXPECT_EQ(retry.addresses, Addrs({4, 6}));
    FaultPeer second({});
    m.ServerPort = QString::number(second.Port());
    rec.onLine = nullptr;
    QSet<QString> only;
    for (const QString& a : std::as_const(retry.addresses)) only.insert(a.toLower());
    ASSERT_EQ(RunIt(only), RunState::Completed);
    QStringList delivered;
    for (const auto& msg : second.Messages()) delivered << msg.rcpts;
    EXPECT_EQ(delivered, Addrs({4, 6}));
    EXPECT_EQ(counters.sentTo, 2);
    EXPECT_EQ(counters.excluded + counters.filtered + counters.errors, 0);
    // The block file still chosen carries its address into the sent log first.
    EXPECT_EQ(Log("sent.log"), Addrs({7, 4, 6}));
    const QList<QJsonObject> again = JournalRows();
    ASSERT_EQ(again.size(), 2);
    for (const QJsonObject& row : again)
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("sent"));
    // The first run's journal is kept beside the dated logs.
    EXPECT_EQ(QDir(folder + QStringLiteral("Logs"))
                  .entryList({QStringLiteral("delivery *.csv")}, QDir::Files)
                  .size(),
              1);
}

TEST_F(RunTest, JournalOfABulkBatchLostInItsDataListsTheBatchAsConnectionLost) {
    MakeGroup(Numbered(6));
    FaultPeer peer(Rules([](auto& r) { r.dropInData = 1; }));
    m.ServerPort = QString::number(peer.Port());
    m.BulkMode = true;
    m.Subject = m.TextBody = QStringLiteral("Same for all");
    m.GroupLetLimit = 3;
    ASSERT_EQ(RunIt(), RunState::Completed);
    const QList<QJsonObject> rows = JournalRows();
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i][QStringLiteral("Address")].toString(), Addr(i + 1));
        EXPECT_EQ(rows[i][QStringLiteral("Record")].toString(), QString::number(i + 1));
        EXPECT_EQ(rows[i][QStringLiteral("Outcome")].toString(),
                  i < 3 ? QStringLiteral("connection lost") : QStringLiteral("sent"));
    }
    // One message for the second batch: one Message-ID on its three lines.
    EXPECT_EQ(rows[3][QStringLiteral("Message-ID")].toString(),
              rows[5][QStringLiteral("Message-ID")].toString());
    EXPECT_FALSE(rows[3][QStringLiteral("Message-ID")].toString().isEmpty());
    RetryList retry;
    QString error;
    ASSERT_TRUE(ReadRetryList(folder + QStringLiteral("Logs/delivery.csv"), &retry, &error));
    EXPECT_EQ(retry.addresses, AddrRange(1, 3));
}

// --- several connections -----------------------------------------------------------

namespace {
// The lines of a run over several connections that connection `n` wrote,
// without their "[n] " tag.
QStringList OfConnection(const QStringList& lines, int n) {
    const QString tag = QStringLiteral("[%1] ").arg(n);
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(tag)) out << l.mid(tag.size());
    return out;
}
}  // namespace

TEST_F(RunTest, FourConnectionsMailEveryoneOnceInGroupLetsOfTheirOwn) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(103));
    m.Connections = 4;
    m.GroupLetLimit = 10;
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();

    // Each recipient got exactly one message, merged for them.
    const QList<Received> got = AioMessages();
    ASSERT_EQ(got.size(), 103);
    QStringList rcpts;
    for (const Received& r : got) {
        ASSERT_EQ(r.rcpts.size(), 1);
        rcpts << r.rcpts[0];
        EXPECT_EQ(r.subject, QStringLiteral("Hello First%1").arg(r.rcpts[0].mid(1, 6).toInt()));
    }
    EXPECT_EQ(Sorted(rcpts), AddrRange(1, 103));
    // Every outcome recorded once: logs, journal, counters, statistics.
    EXPECT_EQ(counters.sentTo, 103);
    EXPECT_EQ(counters.position, 103);
    EXPECT_EQ(Sorted(Log("sent.log")), AddrRange(1, 103));
    const QList<QJsonObject> rows = JournalRows();
    ASSERT_EQ(rows.size(), 103);
    QSet<QString> ids;
    for (const QJsonObject& row : rows) {
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("sent"));
        EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(), QStringLiteral("250"));
        EXPECT_EQ(row[QStringLiteral("Record")].toString().toInt(),
                  row[QStringLiteral("Address")].toString().mid(1, 6).toInt());
        ids.insert(row[QStringLiteral("Message-ID")].toString());
    }
    EXPECT_EQ(ids.size(), 103);
    EXPECT_EQ(Log("session.log"), rec.lines);
    EXPECT_EQ(Tech("scount"), QStringLiteral("103"));
    // All four connections worked; each ended its connection after every
    // GroupLet of 10 and paused before the next.
    int sent = 0, pauses = 0;
    for (int n = 1; n <= 4; ++n) {
        const QStringList mine = OfConnection(rec.lines, n);
        const int messages = int(mine.count(QStringLiteral("Sending Message")));
        EXPECT_GT(messages, 0) << n;
        sent += messages;
        pauses += int(mine.count(QStringLiteral("Pausing for 5 Seconds")));
        EXPECT_EQ(mine.count(QStringLiteral("Connecting to 127.0.0.1")),
                  1 + mine.count(QStringLiteral("Pausing for 5 Seconds")))
            << n;
        // A GroupLet that ends the connection's work is not followed by a pause.
        EXPECT_EQ(mine.count(QStringLiteral("Pausing for 5 Seconds")), (messages - 1) / 10) << n;
    }
    EXPECT_EQ(sent, 103);
    EXPECT_GE(pauses, 7);
}

TEST_F(RunTest, ThreeConnectionsInBulkModeSendEachRecipientInOneBatch) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(60));
    m.Connections = 3;
    m.BulkMode = true;
    m.BulkToText = QStringLiteral("Friends");
    m.Subject = m.TextBody = QStringLiteral("Same for all");
    m.GroupLetLimit = 25;
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(QLatin1Char('\n')).toStdString();
    QStringList rcpts;
    for (const Received& r : AioMessages()) {
        EXPECT_LE(r.rcpts.size(), 25);
        rcpts << r.rcpts;
    }
    EXPECT_EQ(Sorted(rcpts), AddrRange(1, 60));
    EXPECT_EQ(Sorted(Log("sent.log")), AddrRange(1, 60));
    EXPECT_EQ(counters.sentTo, 60);
    EXPECT_EQ(Tech("bcount"), QStringLiteral("60"));
}

TEST_F(RunTest, SeveralConnectionsRecordRefusalsAndLostServers) {
    // Every recipient refused by the server: errors, each recorded once.
    const QByteArray reject = qgetenv("FLOCK_SINK_REJECT_PORT");
    if (reject.isEmpty())
        GTEST_FAIL() << "smtp-sink not started: run this test through "
                        "mail/tests/servers/run_server_tests.sh";
    MakeGroup(Numbered(20));
    m.Connections = 4;
    m.ServerPort = QString::fromLatin1(reject);
    ASSERT_EQ(RunIt(), RunState::Completed);
    EXPECT_EQ(counters.errors, 20);
    EXPECT_EQ(Sorted(Log("recipient errors.log")), AddrRange(1, 20));
    EXPECT_EQ(Log("sent.log"), QStringList());
    const QList<QJsonObject> rows = JournalRows();
    ASSERT_EQ(rows.size(), 20);
    for (const QJsonObject& row : rows) {
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("refused"));
        EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(), QStringLiteral("550"));
    }

    // No server at all: the run ends by error, each connection says why. The
    // port is held bound but never listened on, so no other process takes it.
    QTcpSocket held;
    ASSERT_TRUE(held.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress))
        << held.errorString().toStdString();
    m.ServerPort = QString::number(held.localPort());
    ASSERT_EQ(RunIt(), RunState::StoppedByError);
    EXPECT_EQ(counters.sentTo, 0);
    EXPECT_TRUE(rec.Has(QStringLiteral("[1] E> Unable to Connect to: 127.0.0.1")));
    EXPECT_TRUE(rec.Has(QStringLiteral("Send Stopped by Error")));
    EXPECT_EQ(Tech("Action"), QStringLiteral("Send Stopped by Error"));
}

TEST_F(RunTest, StopOverSeveralConnectionsRecordsExactlyWhatWentOut) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(400));
    m.Connections = 4;
    m.GroupLetLimit = 0;
    SendRun* current = nullptr;
    int sentLines = 0;
    rec.onLine = [&](const QString& line) {
        if (line.endsWith(QLatin1String("Sending Message")) && ++sentLines == 40)
            current->RequestStop();
    };
    SendRun run(m, rec, Env());
    current = &run;
    EXPECT_EQ(run.Run(), RunState::StoppedByUser);
    QStringList rcpts;
    for (const Received& r : AioMessages()) rcpts << r.rcpts;
    EXPECT_LT(rcpts.size(), 400);
    // The sent log lists exactly the recipients the server took, once each.
    EXPECT_EQ(Sorted(Log("sent.log")), Sorted(rcpts));
    EXPECT_EQ(run.Counters().sentTo, rcpts.size());
    EXPECT_TRUE(rec.Has(QStringLiteral("Send Stopped by User")));
}

// --- a pool of servers that refuse ---------------------------------------------------

namespace {
mail::RelayServer LocalRelay(quint16 port) {
    mail::RelayServer r;
    r.host = QStringLiteral("127.0.0.1");
    r.port = QString::number(port);
    return r;
}
QStringList Recipients(const FaultPeer& peer) {
    QStringList out;
    for (const FaultPeer::Message& msg : peer.Messages()) out << msg.rcpts;
    return out;
}
}  // namespace

TEST_F(RunTest, APoolThatStaysBusyEndsTheRunByErrorAndTheRestIsResumedFromSentLog) {
    MakeGroup(Numbered(30));
    m.Connections = 2;
    m.GroupLetLimit = 5;
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "personal");
        m.BulkMode = bulk;
        if (bulk) {
            m.Subject = m.TextBody = QStringLiteral("Same for all");
            m.BulkToText = QStringLiteral("Friends");
        }
        m.BlockListOn = false;
        m.BlockFile.clear();
        m.Relays.clear();
        rec.lines.clear();
        // The main server takes a few messages, then it and the relay answer
        // every sender with 421, round after round.
        FaultPeer busy(Rules([](auto& r) { r.busyAfterMessages = 2; }));
        FaultPeer relay(Rules([](auto& r) { r.busyAfterMessages = 0; }));
        m.ServerPort = QString::number(busy.Port());
        m.Relays << LocalRelay(relay.Port());
        ASSERT_EQ(RunIt(), RunState::StoppedByError) << rec.lines.join(u'\n').toStdString();

        const QStringList got = Recipients(busy);
        EXPECT_EQ(got.size(), bulk ? 10 : 2);  // two messages (bulk: batches of 5)
        EXPECT_EQ(got.size(), QSet<QString>(got.begin(), got.end()).size());
        EXPECT_TRUE(Recipients(relay).isEmpty());
        // Only what the server took is logged as sent; nobody else is
        // counted or logged as mailed.
        EXPECT_EQ(Sorted(Log("sent.log")), Sorted(got));
        EXPECT_EQ(counters.sentTo, got.size());
        int sentRows = 0;
        for (const QJsonObject& row : JournalRows())
            sentRows += row[QStringLiteral("Outcome")].toString() == QStringLiteral("sent");
        EXPECT_EQ(sentRows, got.size());
        // The reason, in the session, the error log and to the caller.
        const QString reason = QStringLiteral(
            "No server of the pool takes the mail: each refused 3 times in a row, none accepted "
            "(last reply: 421 4.7.0 Too busy, try again later); the recipients not in sent.log "
            "were not mailed - 421");
        EXPECT_EQ(lastError, reason);
        EXPECT_TRUE(rec.Has(QStringLiteral("Sending Error: ") + reason));
        EXPECT_EQ(Tech("LError"), reason.left(core::kIniValueMaxChars));
        EXPECT_EQ(Tech("Action"), QStringLiteral("Send Stopped by Error"));
        // Each server was tried again after its rests, a bounded number of times.
        const qsizetype rests =
            rec.lines.filter(QStringLiteral("refused the GroupLet for now (421)")).size();
        EXPECT_GE(rests, 2 * 3);
        EXPECT_LE(rests, 2 * 3 * m.Connections * 2);

        // Once the servers take mail again, sent.log as the block file mails
        // exactly the others.
        const QString block = folder + QStringLiteral("block.txt");
        QFile::remove(block);
        ASSERT_TRUE(QFile::copy(folder + QStringLiteral("Logs/sent.log"), block));
        FaultPeer again({});
        FaultPeer relayAgain({});
        m.ServerPort = QString::number(again.Port());
        m.Relays = {LocalRelay(relayAgain.Port())};
        m.BlockListOn = true;
        m.BlockFile = block;
        ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();
        const QStringList rest = Recipients(again) + Recipients(relayAgain);
        EXPECT_EQ(Sorted(got + rest), AddrRange(1, 30));
        EXPECT_EQ(counters.excluded, got.size());
    }
}

TEST_F(RunTest, BulkSenderRefusedWith421MovesTheGroupLetToAnotherServerOfThePool) {
    NEED_AIOSMTPD();
    MakeGroup(Numbered(100));
    m.BulkMode = true;
    m.BulkToText = QStringLiteral("Friends");
    m.Subject = m.TextBody = QStringLiteral("Same for all");
    m.GroupLetLimit = 10;
    for (const int connections : {1, 3}) {
        SCOPED_TRACE(connections);
        UseAiosmtpd();
        rec.lines.clear();
        m.Connections = connections;
        // The relay takes two batches, then answers every sender with 421.
        FaultPeer relay(Rules([](auto& r) { r.busyAfterMessages = 2; }));
        m.Relays = {LocalRelay(relay.Port())};
        ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();

        QStringList rcpts = Recipients(relay);
        EXPECT_EQ(relay.Messages().size(), 2);
        for (const Received& r : AioMessages()) {
            EXPECT_LE(r.rcpts.size(), 10);
            rcpts << r.rcpts;
        }
        EXPECT_EQ(Sorted(rcpts), AddrRange(1, 100));  // every recipient exactly once
        EXPECT_EQ(Sorted(Log("sent.log")), AddrRange(1, 100));
        EXPECT_EQ(Log("recipient errors.log"), QStringList());
        EXPECT_EQ(counters.sentTo, 100);
        EXPECT_EQ(counters.errors, 0);
        EXPECT_FALSE(
            rec.lines.filter(QStringLiteral("refused the GroupLet for now (421)")).isEmpty());
    }
}

// A server of the pool that refuses a message for now at DATA or at the end
// of its data (after it accepted the envelope) rests, and the message goes
// through another server; one that drops the connection after the data, before
// its reply, may have taken the message: that stays a lost connection.
struct DataFault {
    const char* name;
    bool bulk;
    const char* reply;        // the busy server's reply; nullptr: no reply, the connection drops
    bool atEnd;               // replied after the data, not to DATA
    bool pipelining = false;  // both servers offer PIPELINING: one round trip per message
};

void PrintTo(const DataFault& f, std::ostream* os) {
    *os << f.name;
}

class PoolDataFaultTest : public RunTest, public ::testing::WithParamInterface<DataFault> {};

TEST_P(PoolDataFaultTest, EveryRecipientIsMailedOnceAndTheLogsAreExact) {
    const DataFault f = GetParam();
    PoolRunOf60(f.bulk);
    // The relay takes most GroupLets; after two messages it refuses each
    // further one (or drops its third in the data).
    FaultPeer first(Rules([&](auto& r) { r.pipelining = f.pipelining; }));
    FaultPeer relay(Rules([&](auto& r) {
        r.pipelining = f.pipelining;
        if (f.reply) {
            r.busyDataAfterMessages = 2;
            r.busyDataReply = f.reply;
            r.busyAtEnd = f.atEnd;
        } else {
            r.dropInData = 3;
        }
    }));
    m.ServerPort = QString::number(first.Port());
    m.Relays = {LocalRelay(relay.Port())};
    m.Relays[0].weight = 3;
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();

    const QStringList mailed = Recipients(first) + Recipients(relay);
    QStringList lost;
    for (const FaultPeer::Message& msg : relay.Unanswered()) lost << msg.rcpts;
    if (f.reply) {
        EXPECT_EQ(relay.Messages().size(), 2);
        EXPECT_GE(relay.RefusedMessages(), 1);
        EXPECT_TRUE(lost.isEmpty());
        const QString code = QString::fromLatin1(f.reply).left(3);
        EXPECT_FALSE(rec.lines
                         .filter(QStringLiteral("refused the GroupLet for now (") + code +
                                 QStringLiteral("): it rests"))
                         .isEmpty());
    } else {
        EXPECT_EQ(lost.size(), f.bulk ? 5 : 1);  // the message in flight, not sent again
        EXPECT_TRUE(rec.lines.filter(QStringLiteral("refused the GroupLet for now")).isEmpty());
    }
    for (const FaultPeer::Message& msg : first.Messages() + relay.Messages()) {
        EXPECT_GE(msg.rcpts.size(), 1);
        EXPECT_LE(msg.rcpts.size(), f.bulk ? 5 : 1);
    }
    // Everyone exactly once: mailed, or lost with the connection.
    for (const QJsonObject& row : ExpectExactRecords(mailed, lost))
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("connection lost"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PoolDataFaultTest,
    ::testing::Values(
        DataFault{"bulk_421_to_DATA", true, FaultPeer::kBusyReply, false},
        DataFault{"bulk_451_to_end_of_data", true, "451 4.3.0 Queue full, try later", true},
        DataFault{"bulk_dropped_after_data", true, nullptr, true},
        DataFault{"personal_421_to_DATA", false, FaultPeer::kBusyReply, false},
        DataFault{"personal_451_to_end_of_data", false, "451 4.3.0 Queue full, try later", true},
        DataFault{"personal_dropped_after_data", false, nullptr, true}),
    [](const ::testing::TestParamInfo<DataFault>& i) { return std::string(i.param.name); });

// The same over servers that pipeline: each message's reply comes with the
// next envelope's, and a refusal there still moves the message on.
INSTANTIATE_TEST_SUITE_P(
    PipelinedFaults, PoolDataFaultTest,
    ::testing::Values(DataFault{"personal_421_to_DATA", false, FaultPeer::kBusyReply, false, true},
                      DataFault{"personal_451_to_end_of_data", false,
                                "451 4.3.0 Queue full, try later", true, true},
                      DataFault{"personal_dropped_after_data", false, nullptr, true, true}),
    [](const ::testing::TestParamInfo<DataFault>& i) { return std::string(i.param.name); });

// Refusals for now that concern one recipient, or the rest of a GroupLet,
// over a pool of two servers at two connections.
struct PoolRefusal {
    const char* name;
    bool bulk;
    enum Kind {
        DataOfOne,  // every server answers 451 to the end of the data of `one`'s message
        RcptOfOne,  // every server answers 4xx to `one`'s RCPT, takes the others
        RestOfMain  // the main server takes 3 messages, then answers 451 to every RCPT
    } kind;
    int one = 7;  // the recipient refused
};

void PrintTo(const PoolRefusal& c, std::ostream* os) {
    *os << c.name;
}

class PoolRefusalTest : public RunTest, public ::testing::WithParamInterface<PoolRefusal> {};

TEST_P(PoolRefusalTest, EveryRecipientIsRecordedOnceAndOnlyItsOwnRefusalFails) {
    const PoolRefusal c = GetParam();
    PoolRunOf60(c.bulk);
    const QString one = Addr(c.one);
    auto rules = [&](bool main) {
        FaultPeer::Rules r;
        if (c.kind == PoolRefusal::DataOfOne) r.deferData = {one};
        if (c.kind == PoolRefusal::RcptOfOne) r.deferRcpt = {one};
        if (c.kind == PoolRefusal::RestOfMain && main) r.deferRcptAfterMessages = 3;
        return r;
    };
    FaultPeer first(rules(true));
    FaultPeer relay(rules(false));
    m.ServerPort = QString::number(first.Port());
    m.Relays = {LocalRelay(relay.Port())};
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();

    const QStringList mailed = Recipients(first) + Recipients(relay);
    const QStringList failed = Log("recipient errors.log");
    const QList<FaultPeer::Message> deferred = first.Deferred() + relay.Deferred();
    QString code = QStringLiteral("451"), text;
    switch (c.kind) {
        case PoolRefusal::DataOfOne:
            text = QStringLiteral("4.3.0 Queue full, try later");
            // Refused by each server before its failure was recorded.
            EXPECT_GE(first.Deferred().size(), 1);
            EXPECT_GE(relay.Deferred().size(), 1);
            EXPECT_GE(deferred.size(), 3);
            for (const FaultPeer::Message& msg : deferred) EXPECT_TRUE(msg.rcpts.contains(one));
            if (c.bulk) {
                // Those that rode in its batch every time fail with it: at
                // most the batch of its last refusal.
                EXPECT_TRUE(failed.contains(one));
                EXPECT_LE(failed.size(), 5);
                bool inOne = false;
                for (const FaultPeer::Message& msg : deferred) {
                    bool all = true;
                    for (const QString& a : failed) all &= msg.rcpts.contains(a);
                    inOne |= all;
                }
                EXPECT_TRUE(inOne) << failed.join(u' ').toStdString();
            } else {
                EXPECT_EQ(failed, QStringList{one});
            }
            break;
        case PoolRefusal::RcptOfOne:
            text = QStringLiteral("4.7.1 Greylisted, \"please\" retry later");
            EXPECT_EQ(failed, QStringList{one});
            break;
        case PoolRefusal::RestOfMain:
            // Nobody fails: the rest goes through the relay.
            EXPECT_EQ(failed, QStringList());
            EXPECT_EQ(first.Messages().size(), 3);
            EXPECT_FALSE(
                rec.lines.filter(QStringLiteral("refused the GroupLet for now (451)")).isEmpty());
            break;
    }
    // Everyone exactly once: mailed, or failed with its own refusal.
    for (const QJsonObject& row : ExpectExactRecords(mailed, failed)) {
        EXPECT_EQ(row[QStringLiteral("Outcome")].toString(), QStringLiteral("temporary failure"));
        EXPECT_EQ(row[QStringLiteral("Reply Code")].toString(), code);
        EXPECT_EQ(row[QStringLiteral("Reply Text")].toString(), text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, PoolRefusalTest,
    ::testing::Values(
        PoolRefusal{"personal_451_to_the_data_of_one", false, PoolRefusal::DataOfOne},
        PoolRefusal{"bulk_451_to_the_data_of_one", true, PoolRefusal::DataOfOne},
        PoolRefusal{"personal_451_to_rcpt_of_one", false, PoolRefusal::RcptOfOne},
        PoolRefusal{"bulk_451_to_rcpt_of_one", true, PoolRefusal::RcptOfOne},
        // Held when the queue runs out: still recorded.
        PoolRefusal{"personal_451_to_rcpt_of_the_last", false, PoolRefusal::RcptOfOne, 60},
        PoolRefusal{"personal_main_refuses_the_rest", false, PoolRefusal::RestOfMain}),
    [](const ::testing::TestParamInfo<PoolRefusal>& i) { return std::string(i.param.name); });

// --- one engine: the end of the work, one run at a time, typed replies ---------------

// The last GroupLet ends the run: no pause after it and no connection that
// carries nothing.
TEST_F(RunTest, TheLastGroupLetEndsTheRunWithoutAPauseOrAnEmptyConnection) {
    MakeGroup(Numbered(4));
    m.GroupLetLimit = 2;
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "personal");
        m.BulkMode = bulk;
        if (bulk) m.Subject = m.TextBody = QStringLiteral("Same for all");
        FaultPeer peer({});
        m.ServerPort = QString::number(peer.Port());
        rec.lines.clear();
        ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();
        EXPECT_EQ(counters.sentTo, 4);
        EXPECT_EQ(peer.Connections(), 2);
        EXPECT_EQ(rec.Count(QStringLiteral("Pausing for 5 Seconds")), 1);
        EXPECT_EQ(rec.lines.last(), QStringLiteral("Send Completed"));
    }
}

// A second run from the same data folder, to another group, while one sends:
// refused with its reason, and the first run's logs go on untouched.
TEST_F(RunTest, ASecondRunBesideALiveOneIsRefusedAndLeavesItsLogsAlone) {
    MakeGroup(Numbered(3));
    MakeGroup(Numbered(2), QStringLiteral("Other"));
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    Observer second;
    RunState secondState = RunState::Completed;
    QString secondError;
    rec.onLine = [&](const QString& line) {
        if (line != QLatin1String("Sending Message") || !second.errors.isEmpty()) return;
        mail::OutboundMessage other = m;
        other.GroupName = QStringLiteral("Other");
        SendRun run(other, second, Env());
        secondState = run.Run();
        secondError = run.LastError();
    };
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();
    EXPECT_EQ(secondState, RunState::StoppedByError);
    EXPECT_TRUE(secondError.startsWith(QStringLiteral("Another send run is sending")))
        << secondError.toStdString();
    EXPECT_EQ(second.errors, QStringList{secondError});
    EXPECT_EQ(peer.Messages().size(), 3);
    EXPECT_EQ(Log("session.log"), rec.lines);
    EXPECT_EQ(Log("sent.log"), AddrRange(1, 3));
    EXPECT_TRUE(QDir(folder + QStringLiteral("Logs"))
                    .entryList({QStringLiteral("session *.log")}, QDir::Files)
                    .isEmpty());
}

// Control characters of stored addresses reach no log raw: each stays one
// line, escaped, and so does its journal line.
TEST_F(RunTest, ControlCharactersOfAddressesCannotMakeLogLinesOfTheirOwn) {
    std::vector<Rec> recs = Numbered(3);
    recs[1].email = QStringLiteral("evil\r\nforged@example.test");
    recs[2].email = QStringLiteral("\x1b[31mred\a@example.test");
    MakeGroup(recs);
    FaultPeer peer({});
    m.ServerPort = QString::number(peer.Port());
    ASSERT_EQ(RunIt(), RunState::Completed) << rec.lines.join(u'\n').toStdString();
    EXPECT_EQ(Log("recipient errors.log"),
              (QStringList{QStringLiteral("evil\\x0D\\x0Aforged@example.test"),
                           QStringLiteral("\\x1B[31mred\\x07@example.test")}));
    for (const char* name : {"session.log", "recipient errors.log", "delivery.csv"}) {
        QFile f(folder + QStringLiteral("Logs/") + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        QByteArray bytes = f.readAll();
        bytes.replace("\r\n", "");
        for (const char c : bytes) EXPECT_FALSE(uchar(c) < 0x20 || c == 0x7f) << name << int(c);
    }
    EXPECT_EQ(JournalRows().size(), 3);
}

// An address refused here before any server saw it can never succeed: it is
// "refused" in the journal, in a dry run as in a real one, and no resend takes it.
TEST_F(RunTest, AnAddressRefusedHereIsRefusedForGoodInARealAndADryRun) {
    std::vector<Rec> recs = Numbered(2);
    recs[1].email = QStringLiteral("not an address@example.test");
    MakeGroup(recs);
    for (const bool dry : {false, true}) {
        SCOPED_TRACE(dry ? "dry run" : "real");
        FaultPeer peer({});
        m.ServerPort = QString::number(peer.Port());
        RunEnvironment env = Env();
        const QString out = folder + QStringLiteral("dry");
        if (dry)
            env.makeTransport = [out](mail::OutboundMessage& msg, mail::SessionOutput& so) {
                return std::unique_ptr<RunTransport>(
                    std::make_unique<DryRunTransport>(msg, so, out));
            };
        SendRun run(m, rec, env);
        ASSERT_EQ(run.Run(), RunState::Completed);
        EXPECT_EQ(run.Counters().errors, 1);
        const QList<QJsonObject> rows = JournalRows();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1][QStringLiteral("Outcome")].toString(), QStringLiteral("refused"));
        EXPECT_EQ(rows[1][QStringLiteral("Reply Code")].toString(), QString());
        EXPECT_EQ(rows[1][QStringLiteral("Reply Text")].toString(),
                  QStringLiteral("Invalid address format specified (27124)"));
        RetryList retry;
        QString error;
        ASSERT_TRUE(ReadRetryList(folder + QStringLiteral("Logs/delivery.csv"), &retry, &error));
        EXPECT_TRUE(retry.addresses.isEmpty());
    }
}

namespace {
// A transport whose session lines say nothing a reader could parse: the
// main server ("25") refuses every recipient for now, the relay takes all.
// The replies it reports are all the run has to decide on.
class WordedTransport : public RunTransport {
  public:
    WordedTransport(mail::OutboundMessage& m, mail::SessionOutput& out) : m_(m), out_(out) {}
    bool ConnectNow() override {
        out_.SessionLine(QStringLiteral("Hello to ") + m_.ServerPort);
        reply_ = mail::ServerReply(mail::SmtpStage::Connect, 220, QStringLiteral("hi"), true);
        return connected_ = true;
    }
    void StartTransaction() override {}
    bool GiveSender(bool) override { return true; }
    RecipientResult GiveRecipient(const QString&) override { return {true, 250}; }
    EnvelopeResult PersonalEnvelope(const QString& address) override {
        if (m_.ServerPort == QLatin1String("25")) {
            out_.SessionLine(QStringLiteral("The server would rather not take ") + address);
            reply_ = mail::ServerReply(mail::SmtpStage::Recipient, 421,
                                       QStringLiteral("4.7.0 Busy"), true);
            return EnvelopeResult::Refused;
        }
        reply_ = mail::ServerReply(mail::SmtpStage::Recipient, 250, QStringLiteral("Ok"), true);
        return EnvelopeResult::Accepted;
    }
    bool Transfer(mail::MessageBuilder& builder, const mail::RecipientSource* recipient,
                  const QStringList& envelope) override {
        QByteArray data;
        if (!builder.BuildMessage(recipient, data)) return false;
        taken << envelope;
        out_.SessionLine(QStringLiteral("The relay took it"));
        reply_ = mail::ServerReply(mail::SmtpStage::EndOfData, 250, QStringLiteral("Ok"), true);
        return true;
    }
    void EndConnection(EndVariant) override { connected_ = false; }
    void AbortConnection() override { connected_ = false; }
    bool IsConnected() const override { return connected_; }
    void StopSending() override {}
    mail::SmtpReply LastReply() const override { return reply_; }

    static inline QStringList taken;

  private:
    mail::OutboundMessage& m_;
    mail::SessionOutput& out_;
    mail::SmtpReply reply_;
    bool connected_ = false;
};
}  // namespace

// The pool moves on by the replies the session reports, not by how its
// lines are worded: lines without a reply code in them change nothing.
TEST_F(RunTest, ThePoolDecidesOnTypedRepliesWhateverTheSessionLinesSay) {
    MakeGroup(Numbered(10));
    m.ServerPort = QStringLiteral("25");
    mail::RelayServer relay;
    relay.host = QStringLiteral("relay.example.test");
    relay.port = QStringLiteral("2525");
    relay.weight = 1;
    m.Relays = {relay};
    WordedTransport::taken.clear();
    RunEnvironment env = Env();
    env.makeTransport = [](mail::OutboundMessage& msg, mail::SessionOutput& so) {
        return std::unique_ptr<RunTransport>(std::make_unique<WordedTransport>(msg, so));
    };
    SendRun run(m, rec, env);
    ASSERT_EQ(run.Run(), RunState::Completed) << rec.lines.join(u'\n').toStdString();
    EXPECT_EQ(Sorted(WordedTransport::taken), AddrRange(1, 10));
    EXPECT_EQ(run.Counters().sentTo, 10);
    EXPECT_EQ(run.Counters().errors, 0);
    EXPECT_FALSE(rec.lines.filter(QStringLiteral("refused the GroupLet for now (421)")).isEmpty());
}

// --- resume as one action ------------------------------------------------------------

// A run stopped after its third message was lost in the data: the resume
// skips who got it, lists the lost one as uncertain and mails it only when
// asked to; a completed run has nothing to resume.
TEST_F(RunTest, ResumeContinuesTheInterruptedRunAndListsTheUncertain) {
    MakeGroup(Numbered(6));
    for (const bool resend : {false, true}) {
        SCOPED_TRACE(resend ? "resend uncertain" : "plain resume");
        QDir(folder + QStringLiteral("Logs")).removeRecursively();
        {
            FaultPeer peer(Rules([](auto& r) { r.dropInData = 3; }));
            m.ServerPort = QString::number(peer.Port());
            SendRun* current = nullptr;
            int sending = 0;
            rec.onLine = [&](const QString& line) {
                if (line == QLatin1String("Sending Message") && ++sending == 4)
                    current->RequestStop();
            };
            SendRun first(m, rec, Env());
            current = &first;
            ASSERT_EQ(first.Run(), RunState::StoppedByUser);
            rec.onLine = nullptr;
            ASSERT_EQ(Recipients(peer), Addrs({1, 2, 4}));
        }
        FaultPeer peer({});
        m.ServerPort = QString::number(peer.Port());
        // Asked for on the command line, or by Prepare to Send through the message.
        RunEnvironment env = Env();
        env.resume = !resend;
        m.ResumeRun = m.ResendUncertain = resend;
        SendRun again(m, rec, env);
        ASSERT_EQ(again.Run(), RunState::Completed) << rec.lines.join(u'\n').toStdString();
        EXPECT_EQ(Recipients(peer), resend ? Addrs({3, 5, 6}) : Addrs({5, 6}));
        EXPECT_EQ(again.Counters().uncertain, 1);
        EXPECT_EQ(again.Counters().excluded, 3);
        EXPECT_EQ(Sorted(Log("sent.log")), resend ? AddrRange(1, 6) : Addrs({1, 2, 4, 5, 6}));
        QStringList uncertain;
        for (const QJsonObject& row : JournalRows())
            if (row[QStringLiteral("Outcome")].toString() == QStringLiteral("uncertain"))
                uncertain << row[QStringLiteral("Address")].toString();
        EXPECT_EQ(uncertain, Addrs({3}));

        SendRun third(m, rec, env);
        EXPECT_EQ(third.Run(), RunState::StoppedByError);
        EXPECT_TRUE(third.LastError().contains(QStringLiteral("nothing to resume")))
            << third.LastError().toStdString();
        EXPECT_EQ(Sorted(Log("sent.log")), resend ? AddrRange(1, 6) : Addrs({1, 2, 4, 5, 6}));
    }
}

// Every message whose data went out is in the run's in-flight list, put
// there before the data: also data held for the next envelope and written
// when the GroupLet ends or the run stops.
TEST_F(RunTest, TheInFlightListNamesEveryMessageWhoseDataWentOut) {
    struct Case {
        const char* name;
        bool pipelining;
        bool bulk;
        int stopAtMessage;  // 0: runs to its end
        int listed;         // records 1..listed
    };
    const Case cases[] = {
        {"pipelined, held data written as each GroupLet ends", true, false, 0, 5},
        {"pipelined, held data written at the stop", true, false, 3, 3},
        {"one reply at a time", false, false, 0, 5},
        {"bulk batches", false, true, 0, 5},
    };
    MakeGroup(Numbered(5));
    m.GroupLetLimit = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultPeer peer(Rules([&](auto& r) { r.pipelining = c.pipelining; }));
        m.ServerPort = QString::number(peer.Port());
        m.BulkMode = c.bulk;
        if (c.bulk) m.Subject = m.TextBody = QStringLiteral("Same for all");
        SendRun* current = nullptr;
        int sending = 0;
        rec.onLine = [&](const QString& line) {
            if (line == QLatin1String("Sending Message") && ++sending == c.stopAtMessage)
                current->RequestStop();
        };
        SendRun run(m, rec, Env());
        current = &run;
        run.Run();
        rec.onLine = nullptr;
        QStringList expected;
        for (int n = 1; n <= c.listed; ++n) expected << QString::number(n) + u' ' + Addr(n);
        EXPECT_EQ(Log("in flight.log"), expected);
        EXPECT_EQ(Recipients(peer), AddrRange(1, c.listed));
    }
}
