// Reading a delivery journal back: the recipients a resend goes to, and the
// journals it refuses. The journals are written by hand so that every case
// the reader meets (quoted fields across lines, repeats, case, later
// successes) is shown in a few lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QTimeZone>
#include "testkit/ScratchFolder.h"

#include "sendrun/DeliveryJournal.h"

using namespace sendrun;

namespace {

const QByteArray kHeader = "Time,Group,Record,Address,Message-ID,Outcome,Reply Code,Reply Text\r\n";

QByteArray Row(const char* address, const char* outcome, const char* group = "Friends") {
    return QByteArray("2026-12-13T06:30:00+00:00,") + group + ",1," + address + ",<id@x>," +
           outcome + ",,\r\n";
}

struct Case {
    const char* name;
    QByteArray text;
    bool ok;
    QStringList addresses;  // when ok
    const char* errorPart;  // when not ok
};

}  // namespace

TEST(DeliveryJournalTest, RetryListTakesTheFailuresOnceAndNeverWhoGotIt) {
    const Case cases[] = {
        {"temporary and lost, refused and skipped left out",
         kHeader + Row("a@x", "sent") + Row("b@x", "temporary failure") + Row("c@x", "refused") +
             Row("d@x", "connection lost") + Row("e@x", "excluded") + Row("f@x", "filtered") +
             Row("g@x", "skipped as blocked"),
         true,
         {"b@x", "d@x"},
         nullptr},
        {"a repeat once, a later success wins, letter case ignored",
         kHeader + Row("b@x", "temporary failure") + Row("B@X", "connection lost") +
             Row("c@x", "connection lost") + Row("C@x", "sent"),
         true,
         {"b@x"},
         nullptr},
        {"quoted fields with commas, quotes and a line break",
         kHeader + "2026-12-13T06:30:00+00:00,\"Friends, old\",4,\"q\"\"uote\"\"@x\",<i@x>,"
                   "temporary failure,451,\"Greylisted,\r\n\"\"later\"\"\"\r\n",
         true,
         {"q\"uote\"@x"},
         nullptr},
        {"a journal of nobody", kHeader, true, {}, nullptr},
        {"not a journal", "Email,Name\r\na@x,A\r\n", false, {}, "not a delivery journal"},
        {"two groups",
         kHeader + Row("a@x", "temporary failure") + Row("b@x", "temporary failure", "Others"),
         false,
         {},
         "more than one group"},
        {"an unclosed quote", kHeader + "x,\"Friends,1\r\n", false, {}, "not closed"},
        {"a short record", kHeader + "x,Friends,1\r\n", false, {}, "has 3 fields"},
    };
    testkit::ScratchFolder dir;
    ASSERT_TRUE(dir.IsValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.Path(QStringLiteral("delivery.csv"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        RetryList list;
        QString error;
        ASSERT_EQ(ReadRetryList(path, &list, &error), c.ok) << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(list.addresses, c.addresses);
        } else {
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.errorPart))) << error.toStdString();
        }
    }
    RetryList list;
    QString error;
    EXPECT_FALSE(ReadRetryList(dir.Path(QStringLiteral("gone.csv")), &list, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to read the delivery journal")));
}

TEST(DeliveryJournalTest, WrittenFieldsReadBackUnchanged) {
    // What the journal writes, the reader gives back field for field; control
    // characters come back escaped, so no value makes a line of its own.
    JournalEntry e;
    e.time = QDateTime(QDate(2026, 12, 13), QTime(6, 30, 5), QTimeZone(3600));
    // A byte-order mark at the start of a value is a character like any other.
    e.group = QChar(0xFEFF) + QStringLiteral("Friends, \"old\"");
    e.record = 42;
    e.address = QStringLiteral("zoë\x1b[2J\a@example.test");
    e.messageId = QStringLiteral("<a.b@example.test>");
    e.outcome = Outcome::TemporaryFailure;
    e.replyCode = 451;
    e.replyText = QStringLiteral(" 4.7.1 two\r\nlines ");
    testkit::ScratchFolder dir;
    const QString path = dir.Path(QStringLiteral("delivery.csv"));
    DeliveryJournal j;
    ASSERT_TRUE(j.Open(path));
    ASSERT_TRUE(j.Write(e));
    j.Close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    QString error;
    ASSERT_TRUE(ParseCsv(f.readAll(), &rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], JournalColumns());
    EXPECT_EQ(rows[1],
              (QStringList{QStringLiteral("2026-12-13T06:30:05+01:00"), e.group,
                           QStringLiteral("42"), QStringLiteral("zoë\\x1B[2J\\x07@example.test"),
                           e.messageId, QStringLiteral("temporary failure"), QStringLiteral("451"),
                           QStringLiteral(" 4.7.1 two\\x0D\\x0Alines ")}));
    // Two lines: the caption and the entry.
    f.seek(0);
    EXPECT_EQ(f.readAll().count('\n'), 2);
}
