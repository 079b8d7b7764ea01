/*
 * Copies or moves selected recipients from one group table to another, matching them by email
 * address. TransferRecipients validates both groups and writes each source record it finds into
 * the destination. A match in the destination is overwritten only when the request or the ask
 * callback allows it. The source records a move must take out are deleted only after the
 * destination has been closed and flushed to disk, and a move that removed any records then
 * compacts the source group.
 */
#include "groups/CopyMove.h"

#include <set>
#include <vector>

#include "RecipientFields.h"
#include "groups/Compaction.h"
#include "groups/Files.h"
#include "groups/OpenTable.h"
#include "groups/Recipients.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

// The first live record from the cursor's search on that holds `address` and
// is not in `skip`; -1 when there is none.
int32_t FindLive(recbox::RecBox& db, const std::string& address, const std::set<int32_t>& skip) {
    if (db.RecordCount() == 0) return -1;
    for (bool found = db.FindFirst("EMailAddress", "=", address); found; found = db.FindNext()) {
        // Deleted records and records in skip are passed over. When an address is listed twice,
        // each entry therefore takes a different source record, and a second entry with no record
        // left is skipped.
        if (!db.Deleted() && !skip.contains(db.Record())) return db.Record();
    }
    return -1;
}

}  // namespace

QString OverwriteQuestion(const QString& address) {
    return QStringLiteral("The Recipient - '") + address +
           QStringLiteral(
               "' already exists in the Destination Group.\nDo you wish to overwrite "
               "the Destination Recipient information?");
}

QString DeleteAnywayQuestion(const QString& address, const QString& sourceGroup) {
    return QStringLiteral("Would you like to delete '") + address + QStringLiteral("' from '") +
           sourceGroup + QStringLiteral("' anyway?");
}

TransferResult TransferRecipients(const QString& folder, const TransferRequest& request,
                                  const AskFn& ask, const CaptionFn& caption,
                                  const ProgressFn& progress) {
    TransferResult out;
    const bool move = request.mode == TransferMode::Move;
    auto say = [&caption](const char* text) {
        if (caption) caption(QString::fromLatin1(text));
    };
    const QString sourcePath = TablePath(folder, request.source);
    const QString destinationPath = TablePath(folder, request.destination);
    // The source must name an existing table. The destination must too, and it may not be the
    // source, compared without regard to case.
    if (request.source.isEmpty() || !IsFile(sourcePath)) {
        out.end = TransferEnd::SourceMissing;
        out.outcome.ok = false;
        out.outcome.Warn(QStringLiteral(
            "The Source Group is invalid. Please Select a valid Group before Proceeding."));
        return out;
    }
    if (request.destination.isEmpty() || !IsFile(destinationPath) ||
        request.destination.compare(request.source, Qt::CaseInsensitive) == 0) {
        out.end = TransferEnd::DestinationMissing;
        out.outcome.ok = false;
        out.outcome.Warn(QStringLiteral(
            "The Destination Group is invalid. Please Select a valid Group before Proceeding."));
        return out;
    }

    const auto& specs = detail::RecipientFieldSpecs();
    const recbox::Value dateAdded = recbox::OleDate::FromCivil(
        request.today.year(), request.today.month(), request.today.day());
    OpenTable sourceTable;
    OpenTable destinationTable;
    recbox::RecBox& source = *sourceTable;
    recbox::RecBox& destination = *destinationTable;
    std::set<int32_t> handled;      // source records already copied or skipped
    std::vector<int32_t> toDelete;  // source records a move takes out
    try {
        sourceTable.Open(EnginePath(sourcePath),
                         move ? recbox::Access::Write : recbox::Access::Read);
        destinationTable.Open(EnginePath(destinationPath), recbox::Access::Write);
        // Checked once: when the destination began empty, no lookup is made, so records added
        // during this run are never matched.
        const bool hadRecords = destination.RecordCount() > 0;
        say(move ? "Moving : This may take a moment." : "Copying : This may take a moment.");
        const int total = int(request.emails.size());
        for (int i = 0; i < total; ++i) {
            Report(progress, i, total);
            const QString& address = request.emails[i];
            const std::string key = address.toStdString();
            const int32_t from = FindLive(source, key, handled);
            if (from < 0) continue;
            handled.insert(from);
            source.SetRecord(from);
            int32_t to = hadRecords ? FindLive(destination, key, {}) : -1;
            // The user is asked only when a match exists and the request does not already allow
            // overwriting. After a refusal, a move can still drop the source record if the second
            // question is answered yes.
            if (to >= 0 && !request.overwrite && !ask(OverwriteQuestion(address))) {
                if (move && ask(DeleteAnywayQuestion(address, request.source)))
                    toDelete.push_back(from);
                continue;
            }
            if (to >= 0) {
                destination.SetRecord(to);
            } else {
                destination.AddNew();
            }
            // Every spec except the last in the list is copied from the source; DateAdded is then
            // set to the request's date.
            for (size_t f = 0; f + 1 < specs.size(); ++f)
                destination.SetField(specs[f].name, source.Field(specs[f].name));
            destination.SetField("DateAdded", dateAdded);
            ++out.written;
            if (move) toDelete.push_back(from);
        }
        Report(progress, total, total);
    } catch (const std::exception& e) {
        out.end = TransferEnd::Failed;
        out.outcome.Fail(ErrorText(QStringLiteral("CopyMoveError: "), e));
    }
    // The copies reach the disk before any source record goes.
    bool copiesSafe = destinationTable.IsOpen();
    // Whether the destination was still open is read before closing it. Only then is the file
    // flushed, and a failed flush stops every deletion.
    destinationTable.CloseQuietly();
    if (copiesSafe) {
        if (auto error = FlushFile(destinationPath)) {
            copiesSafe = false;
            out.end = TransferEnd::Failed;
            out.outcome.Fail(ErrorText(QStringLiteral("CopyMoveError: "), *error));
        }
    }
    // Records copied before an error in the loop are still deleted here once the destination has
    // flushed, even though the result is already marked Failed.
    if (move && copiesSafe && sourceTable.IsOpen()) {
        try {
            for (int32_t r : toDelete) {
                source.SetRecord(r);
                source.Delete();
                ++out.removed;
            }
        } catch (const std::exception& e) {
            out.end = TransferEnd::Failed;
            out.outcome.Fail(ErrorText(QStringLiteral("CopyMoveError: "), e));
        }
    }
    sourceTable.CloseQuietly();
    if (out.end == TransferEnd::Done) say(move ? "Move Complete!" : "Copy Complete!");
    // Compaction runs whenever anything was removed, even after a failure, and its own failure is
    // appended to the result.
    if (move && out.removed > 0) {
        say("Compacting ...");
        const Outcome compacted =
            CompactTable(folder, request.source, QLatin1String(kTableExtension),
                         request.doubleByteSafe, QStringLiteral("CopyMoveError: "), progress);
        if (!compacted.ok) {
            out.end = TransferEnd::Failed;
            out.outcome.ok = false;
            out.outcome.Append(compacted);
        } else {
            say("Compact complete ...");
        }
    }
    return out;
}

}  // namespace groups
