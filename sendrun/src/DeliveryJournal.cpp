/*
 * Writes and reads the delivery journal: a CSV file with one header row (JournalColumns) and then
 * one row per recipient outcome. Open writes the header, and Write appends a row built by
 * JournalFields and JoinCsv. ReadRetryList parses a journal back with ParseCsv and lists the
 * addresses that had a temporary failure or a lost connection and were never sent, for a resend.
 * ReadRetryRecipients adds a check on the group name and turns that list into a lower-cased set.
 */
#include "sendrun/DeliveryJournal.h"

#include <QFile>
#include <QSet>

namespace sendrun {

// Blocked falls through to the shared return after the switch. ReadRetryList compares against
// these texts, so they must match what existing journals contain.
QString OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Sent:
            return QStringLiteral("sent");
        case Outcome::Refused:
            return QStringLiteral("refused");
        case Outcome::TemporaryFailure:
            return QStringLiteral("temporary failure");
        case Outcome::ConnectionLost:
            return QStringLiteral("connection lost");
        case Outcome::Excluded:
            return QStringLiteral("excluded");
        case Outcome::Filtered:
            return QStringLiteral("filtered");
        case Outcome::Uncertain:
            return QStringLiteral("uncertain");
        case Outcome::Blocked:
            break;
    }
    return QStringLiteral("skipped as blocked");
}

// This order fixes both the header row and the field positions in JournalFields. ReadRetryList
// requires the first row to equal this list exactly.
QStringList JournalColumns() {
    return {QStringLiteral("Time"),       QStringLiteral("Group"),      QStringLiteral("Record"),
            QStringLiteral("Address"),    QStringLiteral("Message-ID"), QStringLiteral("Outcome"),
            QStringLiteral("Reply Code"), QStringLiteral("Reply Text")};
}

namespace {
// The time in ISO 8601 with its offset from UTC, to the second. The text
// changes once a second: it is made only then.
QString IsoTime(const QDateTime& time) {
    // An invalid time is formatted directly and never cached.
    if (!time.isValid()) return time.toString(Qt::ISODate);
    // The cache is per thread, so writers on different threads never share or overwrite it.
    static thread_local qint64 second = 0;
    static thread_local int offset = 0;
    static thread_local QString text;
    const qint64 s = time.toSecsSinceEpoch();
    const int o = time.offsetFromUtc();
    // The isNull test covers the first call. A time at epoch second 0 with offset 0 would
    // otherwise match the zero-initialised cache and return an empty text.
    if (text.isNull() || s != second || o != offset) {
        text = time.toOffsetFromUtc(o).toString(Qt::ISODate);
        second = s;
        offset = o;
    }
    return text;
}
}  // namespace

// A reply code of 0 or below leaves its field empty. The free-text fields are escaped, so a
// control character from a record or a server stays inside its field as "\x.." text.
QStringList JournalFields(const JournalEntry& e) {
    return {IsoTime(e.time),
            EscapeControls(e.group),
            QString::number(e.record),
            EscapeControls(e.address),
            EscapeControls(e.messageId),
            OutcomeText(e.outcome),
            e.replyCode > 0 ? QString::number(e.replyCode) : QString(),
            EscapeControls(e.replyText)};
}

namespace {
QString JoinCsv(const QStringList& fields) {
    csv::Writer line(kJournalCsv);
    WriteCsvValues(line, fields);
    return CsvText(line.Text());
}
}  // namespace

// The file is opened write-through (true), so each row reaches the kernel with its own write.
// Opening empties the file, and a failed header write makes Open fail.
bool DeliveryJournal::Open(const QString& path) {
    if (!file_.Open(path, true)) return false;
    return file_.WriteLine(JoinCsv(JournalColumns()));
}

bool DeliveryJournal::Write(const JournalEntry& entry) {
    return file_.WriteLine(JoinCsv(JournalFields(entry)));
}

// On a parse error this returns false with `error` (if given) naming the line. Rows read up to
// that point stay in `rows`. Rows with no cells are skipped.
bool ParseCsv(const QByteArray& bytes, QList<QStringList>* rows, QString* error) {
    rows->clear();
    csv::Reader reader(std::string_view(bytes.constData(), size_t(bytes.size())));
    std::vector<std::string> cells;
    try {
        while (reader.Next(cells)) {
            if (cells.empty()) continue;  // a blank line
            QStringList row;
            row.reserve(qsizetype(cells.size()));
            for (const std::string& cell : cells) row << CsvText(cell);
            *rows << row;
        }
    } catch (const csv::ParseError& e) {
        if (error)
            *error = (e.What() == csv::ParseError::Kind::OpenQuote
                          ? QStringLiteral("line %1: a quoted field is not closed")
                          : QStringLiteral("line %1: text after a closing quote"))
                         .arg(e.Line());
        return false;
    }
    return true;
}

// Expects a non-null `error`, which is written on every failure. `list` is assigned only on
// success.
bool ReadRetryList(const QString& journalPath, RetryList* list, QString* error) {
    QFile f(journalPath);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Unable to read the delivery journal ") + journalPath +
                 QStringLiteral(": ") + f.errorString();
        return false;
    }
    QList<QStringList> rows;
    QString why;
    if (!ParseCsv(f.readAll(), &rows, &why)) {
        *error = journalPath + QStringLiteral(" is not a delivery journal: ") + why;
        return false;
    }
    const QStringList columns = JournalColumns();
    // An empty file, or one whose first row differs from JournalColumns, is rejected.
    if (rows.isEmpty() || rows.first() != columns) {
        *error = journalPath +
                 QStringLiteral(" is not a delivery journal (its first line is not ") +
                 columns.join(QLatin1Char(',')) + QLatin1Char(')');
        return false;
    }
    const qsizetype groupCol = columns.indexOf(QStringLiteral("Group"));
    const qsizetype addressCol = columns.indexOf(QStringLiteral("Address"));
    const qsizetype outcomeCol = columns.indexOf(QStringLiteral("Outcome"));
    const QString sent = OutcomeText(Outcome::Sent);
    const QString temporary = OutcomeText(Outcome::TemporaryFailure);
    const QString lost = OutcomeText(Outcome::ConnectionLost);

    RetryList out;
    QSet<QString> got, listed;
    QStringList candidates;
    // Row 0 is the header, so r + 1 counts parsed rows from 1 including the header. For example, r
    // = 1 is reported as "record 2".
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        if (row.size() != columns.size()) {
            *error = journalPath + QStringLiteral(": record %1 has %2 fields, not %3")
                                       .arg(r + 1)
                                       .arg(row.size())
                                       .arg(columns.size());
            return false;
        }
        const QString& group = row[groupCol];
        // The first non-empty group becomes the journal's group. A later row with a different
        // group, even an empty one, is an error.
        if (out.group.isEmpty()) {
            out.group = group;
        } else if (group != out.group) {
            *error = journalPath + QStringLiteral(" names more than one group (\"") + out.group +
                     QStringLiteral("\" and \"") + group + QStringLiteral("\")");
            return false;
        }
        const QString address = row[addressCol].trimmed();
        const QString& outcome = row[outcomeCol];
        // A recipient counts as sent if any row says so, whatever the order. For example, "a@x"
        // with a temporary failure followed by "A@X" sent leaves "a@x" in `got`, so it is not
        // listed.
        if (outcome == sent) got.insert(address.toLower());
        if (outcome == temporary || outcome == lost) candidates << address;
    }
    // Duplicates are dropped case-insensitively, keeping the first spelling and the journal order.
    for (const QString& a : std::as_const(candidates)) {
        const QString key = a.toLower();
        if (got.contains(key) || listed.contains(key)) continue;
        listed.insert(key);
        out.addresses << a;
    }
    *list = out;
    return true;
}

bool ReadRetryRecipients(const QString& journalPath, QString* group, QSet<QString>* recipients,
                         QString* error) {
    RetryList list;
    if (!ReadRetryList(journalPath, &list, error)) return false;
    // An empty `group` takes the journal's group. A set one must match it, unless the journal
    // names no group, for instance when it has no data rows.
    if (group->isEmpty()) {
        *group = list.group;
    } else if (!list.group.isEmpty() && *group != list.group) {
        *error = journalPath + QStringLiteral(" is the journal of the group \"") + list.group +
                 QStringLiteral("\", not of \"") + *group + QLatin1Char('"');
        return false;
    }
    recipients->clear();
    for (const QString& a : std::as_const(list.addresses)) recipients->insert(a.toLower());
    return true;
}

}  // namespace sendrun
