/*
 * Runs one pass over a bounce mailbox: each message is sized, fetched and classified, and every
 * failed recipient becomes a report row whose group comes from the delivery journals. Hard bounces
 * and unsubscribe requests are queued for exclusion at once. Soft bounces go through the
 * SoftBounces record, which counts consecutive checks per address and queues an address once its
 * run reaches kSoftRunsToExclude. The queued addresses are written to the exclusion list in one
 * call, the soft record is saved only if that succeeds, and processed messages are deleted only
 * when nothing failed. The report helpers then turn the rows into CSV and a one-line summary.
 */
#include "bounces/BounceRun.h"

#include "core/FixedNames.h"

#include "core/AtomicFile.h"

#include <QCryptographicHash>

#include "bounces/JournalIndex.h"
#include "bounces/SoftBounces.h"
#include "core/ProgramFolder.h"
#include "csv/Csv.h"
#include "groups/Exclusion.h"
#include "sendrun/DeliveryJournal.h"

namespace bounces {

namespace {

// Per-address soft-bounce record, read at the start of each check and rewritten at the end.
constexpr char kStateFile[] = "soft-bounces.csv";

// What identifies a bounce message across checks: its Message-ID, else a
// digest of its bytes.
QString MessageKey(const MessageVerdict& v, const QByteArray& raw) {
    // The sha256 fallback gives messages without a Message-ID a key that stays the same across
    // checks, because the same bytes always hash alike.
    if (!v.messageId.isEmpty()) return v.messageId;
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex());
}

}  // namespace

// softRuns changes the wording only for Excluded rows at or past the soft limit and for
// SoftCounted rows, e.g. softRuns 2 gives "reported (2 of N in a row)" with N the limit.
QString RowActionText(RowAction action, int softRuns) {
    switch (action) {
        case RowAction::Excluded:
            return softRuns >= kSoftRunsToExclude
                       ? QStringLiteral("excluded after %1 soft bounces in a row").arg(softRuns)
                       : QStringLiteral("excluded");
        case RowAction::AlreadyExcluded:
            return QStringLiteral("already excluded");
        case RowAction::SoftCounted:
            return QStringLiteral("reported (%1 of %2 in a row)")
                .arg(softRuns)
                .arg(kSoftRunsToExclude);
        case RowAction::SoftRepeated:
            return QStringLiteral("reported (counted before)");
        case RowAction::NotKept:
            return QStringLiteral("not excluded: the exclusion list could not be written");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// Any error, including a stop request, ends up in result.error. Rows gathered before the error
// still go through exclusion and saving, but nothing is deleted, and result.ok is true only when
// no step reported an error.
BounceRunResult RunBounceCheck(Mailbox& mailbox, const BounceRunOptions& options) {
    BounceRunResult result;
    result.messages = mailbox.Count();
    const QString folder = options.dataFolder;
    const QString statePath = folder + QLatin1String(kStateFile);
    SoftBounces soft;
    QString error;
    // A record that exists but can't be read aborts the check before any message is fetched,
    // rather than counting from an empty record.
    if (!soft.Load(statePath, &error)) {
        result.error = error;
        mailbox.Finish(&error);
        return result;
    }
    JournalIndex journals;
    // Missing or unreadable journals just leave the index empty, and groups then fall back to all
    // groups.
    journals.Load(core::ResolveNoCase(folder, QLatin1String(core::kLogFolder)));

    // toAdd and rowOfEntry are parallel: entry i was queued from row rowOfEntry[i], which is how
    // per-entry results from AddExclusionEntries are written back to rows.
    QList<groups::ExclusionEntry> toAdd;
    QList<qsizetype> rowOfEntry;  // the report row each entry came from
    // fresh maps each address to the message keys first counted in this check, softRows lists rows
    // that wait for a run count from CloseCheck, and processed holds message numbers that may be
    // deleted.
    QHash<QString, QStringList> fresh;
    QList<qsizetype> softRows;
    QList<int> processed;
    // Falls back to the all-groups name when the journals know neither the exact recipient nor the
    // Message-ID.
    auto groupOf = [&](const QString& originalId, const QString& address) {
        const QString g = journals.GroupOf(originalId, address);
        return g.isEmpty() ? QString::fromLatin1(groups::kAllGroups) : g;
    };
    // Keeps the row index rather than a reference because result.rows can still grow and move.
    auto exclude = [&](qsizetype row) {
        toAdd.push_back({result.rows[row].address, result.rows[row].group});
        rowOfEntry.push_back(row);
    };

    for (int n = 1; n <= result.messages; ++n) {
        // Checked before each message, so the count done is n - 1, e.g. stopping at n = 4 of 10
        // reports "3 of 10".
        if (options.stopRequested && options.stopRequested()) {
            result.error =
                QStringLiteral("Stopped after %1 of %2 messages.").arg(n - 1).arg(result.messages);
            break;
        }
        const qint64 size = mailbox.Size(n);
        // Oversized messages are neither fetched nor added to processed, so they stay on the
        // server, and no progress call is made for them.
        if (size > options.maxMessageBytes) {
            ++result.tooLarge;
            result.skipped << QStringLiteral("#%1: larger than %2 bytes, left unread")
                                  .arg(n)
                                  .arg(options.maxMessageBytes);
            continue;
        }
        QByteArray raw;
        // A failed fetch ends the loop; rows from earlier messages still go on to the exclusion
        // step.
        if (!mailbox.Retrieve(n, &raw, &error)) {
            result.error = QStringLiteral("Message %1 could not be read: %2").arg(n).arg(error);
            break;
        }
        const MessageVerdict v = ClassifyMessage(raw, options.unsubscribeAddress);
        const QString key = MessageKey(v, raw);
        switch (v.kind) {
            case MessageKind::Malformed:
                ++result.malformed;
                result.skipped << QStringLiteral("#%1: %2").arg(n).arg(v.problem);
                break;
            case MessageKind::NotABounce:
                ++result.notBounces;
                break;
            case MessageKind::Bounce:
            case MessageKind::Unsubscribe: {
                const bool unsubscribe = v.kind == MessageKind::Unsubscribe;
                ++(unsubscribe ? result.unsubscribes : result.bounces);
                // Only bounces and unsubscribe requests are deleted later; malformed and other
                // messages remain.
                processed << n;
                for (const FailedRecipient& r : v.recipients) {
                    ReportRow row;
                    row.address = r.address;
                    row.kind = unsubscribe ? QStringLiteral("unsubscribe")
                               : r.hard    ? QStringLiteral("hard bounce")
                                           : QStringLiteral("soft bounce");
                    row.status = r.status;
                    row.reason = r.reason;
                    row.group = groupOf(v.originalMessageId, r.address);
                    row.messageNumber = n;
                    row.messageId = v.messageId;
                    row.originalMessageId = v.originalMessageId;
                    row.subject = v.subject;
                    result.rows.push_back(row);
                    const qsizetype at = result.rows.size() - 1;
                    // Unsubscribes and hard bounces are excluded at once without touching the soft
                    // record.
                    if (unsubscribe || r.hard) {
                        exclude(at);
                    } else if (soft.Counted(r.address, key)) {
                        result.rows[at].action = RowAction::SoftRepeated;
                        result.rows[at].softRuns = soft.Runs(r.address);
                    } else {
                        // A newly seen soft bounce: its key joins fresh, and the row waits for the
                        // run count that CloseCheck returns.
                        result.rows[at].action = RowAction::SoftCounted;
                        fresh[r.address] << key;
                        softRows << at;
                    }
                }
                break;
            }
        }
        if (options.progress) options.progress(n, result.messages);
    }

    // Soft bounces: one more run in a row for each address among them.
    const QHash<QString, int> runs = soft.CloseCheck(fresh);
    // Each fresh address gets one more run, however many of its messages arrived in this check;
    // e.g. a stored 1 becomes 2. An address at the limit is dropped from the record, so its streak
    // starts over, and is queued for exclusion.
    for (qsizetype at : softRows) {
        ReportRow& row = result.rows[at];
        row.softRuns = runs.value(row.address);
        if (row.softRuns >= kSoftRunsToExclude) {
            soft.Forget(row.address);
            exclude(at);
        }
    }

    QList<bool> added;
    // One call writes all entries; added[i] says whether entry i was new, and a missing value
    // counts as not added.
    const groups::Outcome outcome = groups::AddExclusionEntries(folder, toAdd, &added);
    for (qsizetype i = 0; i < toAdd.size(); ++i) {
        ReportRow& row = result.rows[rowOfEntry[i]];
        row.action = added.value(i) ? RowAction::Excluded : RowAction::AlreadyExcluded;
        if (added.value(i)) ++result.added;
    }
    // On failure, entries reported as added keep their action and only the rest become NotKept.
    if (!outcome.ok) {
        result.error = outcome.Texts().join(QLatin1Char(' '));
        for (qsizetype i = 0; i < toAdd.size(); ++i)
            if (!added.value(i)) result.rows[rowOfEntry[i]].action = RowAction::NotKept;
    }
    // The record is kept only when the exclusions are, so a failed check is
    // counted again in full next time.
    if (outcome.ok && !soft.Save(statePath, &error) && result.error.isEmpty()) result.error = error;

    // Deletion needs a run with no error at all, so a stop, a read failure or a failed save leaves
    // every message for the next check.
    if (result.error.isEmpty() && options.deleteProcessed) {
        for (int n : processed) {
            if (!mailbox.Delete(n, &error)) {
                result.error =
                    QStringLiteral("Message %1 could not be deleted: %2").arg(n).arg(error);
                break;
            }
            ++result.deleted;
        }
    }
    // Reached on every path past the state load, so the session is ended even after an error.
    if (!mailbox.Finish(&error) && result.error.isEmpty()) {
        result.error = error;
        result.deleted = 0;  // without a clean end the server keeps them
    }
    result.ok = result.error.isEmpty();
    return result;
}

// Column order must match the field order of BounceReportFields.
QStringList BounceReportColumns() {
    return {QStringLiteral("Address"),
            QStringLiteral("Kind"),
            QStringLiteral("Status"),
            QStringLiteral("Reason"),
            QStringLiteral("Group"),
            QStringLiteral("Action"),
            QStringLiteral("Message"),
            QStringLiteral("Message-ID"),
            QStringLiteral("Original Message-ID"),
            QStringLiteral("Subject")};
}

// The message number is shown as "#n", e.g. "#7", matching the skipped-message notes.
QStringList BounceReportFields(const ReportRow& row) {
    return {row.address,
            row.kind,
            row.status,
            row.reason,
            row.group,
            RowActionText(row.action, row.softRuns),
            QStringLiteral("#%1").arg(row.messageNumber),
            row.messageId,
            row.originalMessageId,
            row.subject};
}

// Builds the whole CSV in memory, header row first, and hands it to WriteFileAtomically in one
// call; error may be null.
bool WriteBounceReport(const QString& path, const BounceRunResult& result, QString* error) {
    // Text from outside never reaches a spreadsheet as a formula.
    csv::WriteOptions options = sendrun::kJournalCsv;
    options.guardFormulas = true;
    csv::Writer writer(options);
    auto line = [&writer](const QStringList& fields) {
        sendrun::WriteCsvValues(writer, fields);
        writer.EndRow();
    };
    line(BounceReportColumns());
    for (const ReportRow& row : result.rows) line(BounceReportFields(row));
    const QByteArray text = QByteArray::fromStdString(writer.Text());
    // A returned failure value means the write did not happen; its reason goes into error.
    if (const auto failure = core::WriteFileAtomically(path, text)) {
        if (error) *error = path + QStringLiteral(": ") + failure->reason;
        return false;
    }
    return true;
}

// The deleted count is added only when something was deleted, e.g. 3 deleted ends the text with ";
// 3 messages deleted.".
QString BounceSummary(const BounceRunResult& r) {
    QString s = QStringLiteral(
                    "%1 messages: %2 bounces, %3 unsubscribe requests, %4 other, %5 malformed, "
                    "%6 too large; %7 addresses added to the exclusion list")
                    .arg(r.messages)
                    .arg(r.bounces)
                    .arg(r.unsubscribes)
                    .arg(r.notBounces)
                    .arg(r.malformed)
                    .arg(r.tooLarge)
                    .arg(r.added);
    if (r.deleted > 0) s += QStringLiteral("; %1 messages deleted").arg(r.deleted);
    return s + QLatin1Char('.');
}

}  // namespace bounces
