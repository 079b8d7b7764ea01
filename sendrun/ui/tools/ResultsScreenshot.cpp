// sendrun_results_screenshot: shows the Send Results window of a run whose
// delivery journal holds temporary failures and a lost connection, so that
// "Resend to failed..." is offered, for tools/screenshots.sh to picture; with
// "--resumed", a resumed run stopped by the user that listed two recipients
// as uncertain, so that "Resume" and the uncertain count show. The
// logs and the journal are written by the run's own writers into a
// temporary data folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "sendrun/DeliveryJournal.h"
#include "sendrun/SendLogs.h"
#include "sendrun/ui/SendResultsWindow.h"

namespace {

struct Line {
    const char* address;
    sendrun::Outcome outcome;
    int code;
    const char* text;
};

// The outcomes of a small run, in the order the server answered.
const Line kRun[] = {
    {"ann.lee0@example.org", sendrun::Outcome::Sent, 250, "2.0.0 Ok: queued as 4F1A2"},
    {"bruno.costa1@example.org", sendrun::Outcome::Sent, 250, "2.0.0 Ok: queued as 4F1A3"},
    {"chloe.martin2@example.org", sendrun::Outcome::Refused, 550,
     "5.1.1 <chloe.martin2@example.org>: Recipient address rejected: User unknown"},
    {"dmitri.ivanov3@example.org", sendrun::Outcome::TemporaryFailure, 451,
     "4.7.1 Greylisted, please retry later"},
    {"emma.schulz4@example.org", sendrun::Outcome::Sent, 250, "2.0.0 Ok: queued as 4F1A6"},
    {"farid.haddad5@example.org", sendrun::Outcome::TemporaryFailure, 452, "4.2.2 Mailbox full"},
    {"grace.oneill6@example.org", sendrun::Outcome::Excluded, 0, ""},
    {"hiro.tanaka7@example.org", sendrun::Outcome::ConnectionLost, 0, "Connection closed"},
    {"ines.silva8@example.org", sendrun::Outcome::Sent, 250, "2.0.0 Ok: queued as 4F1B0"},
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString logs = dir.path() + QStringLiteral("/Logs/");
    QDir().mkpath(logs);

    sendrun::SendLogs files;
    sendrun::DeliveryJournal journal;
    if (!files.Open(logs) || !journal.Open(logs + QLatin1String(sendrun::kJournalFile))) return 1;
    const bool resumed = app.arguments().contains(QStringLiteral("--resumed"));
    sendrun::RunCounters counters;
    qint64 record = 0;
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 30, 0));
    for (Line l : kRun) {
        ++record;
        // The resumed run: two messages went out in the interrupted one
        // without an answer.
        if (resumed && (record == 2 || record == 5)) {
            l.outcome = sendrun::Outcome::Uncertain;
            l.code = 0;
            l.text = "its message went out in the interrupted run; no reply came";
        }
        sendrun::JournalEntry e;
        e.time = start.addSecs(record * 3);
        e.group = QStringLiteral("Spring Customers");
        e.record = record;
        e.address = QString::fromLatin1(l.address);
        e.outcome = l.outcome;
        e.replyCode = l.code;
        e.replyText = QString::fromLatin1(l.text);
        if (l.outcome != sendrun::Outcome::Excluded && l.outcome != sendrun::Outcome::Uncertain)
            e.messageId = QStringLiteral("<spring.%1@corvane-outfitters.example>").arg(record);
        journal.Write(e);
        files.Write(sendrun::LogKind::Session, QStringLiteral("C> RCPT TO: <") + e.address + u'>');
        switch (l.outcome) {
            case sendrun::Outcome::Sent:
                files.Write(sendrun::LogKind::Sent, e.address);
                ++counters.sentTo;
                break;
            case sendrun::Outcome::Excluded:
                files.Write(sendrun::LogKind::Exclusion, e.address);
                ++counters.excluded;
                break;
            case sendrun::Outcome::Uncertain:
                ++counters.uncertain;
                break;
            default:
                files.Write(sendrun::LogKind::RecipientErrors, e.address);
                ++counters.errors;
                break;
        }
    }
    journal.Close();
    files.Close();
    counters.position = counters.total = record;

    sendrun::ui::ResultsInfo info;
    info.groupName = QStringLiteral("Spring Customers");
    info.groupSize = record;
    info.state = resumed ? sendrun::RunState::StoppedByUser : sendrun::RunState::Completed;
    info.counters = counters;
    info.timeText = QStringLiteral("00:00:27");
    info.logFolder = logs;
    info.journalPath = logs + QLatin1String(sendrun::kJournalFile);
    sendrun::ui::SendResultsWindow w(info);
    w.show();
    return app.exec();
}
