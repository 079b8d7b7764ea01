// Copying and moving recipients from one group to another (the copy and move
// dialog's OK). A move never loses a recipient: the source records go only
// after the destination was closed and flushed to disk with their copies.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

#include "groups/Outcome.h"
#include "groups/Progress.h"

namespace groups {

enum class TransferMode { Copy, Move };

struct TransferRequest {
    TransferMode mode = TransferMode::Copy;
    QString source;          // group names
    QString destination;     //
    QStringList emails;      // the ticked rows' addresses, in list order
    bool overwrite = false;  // "Overwrite Matching Recipient Details in this Group"
    bool doubleByteSafe = false;
    QDate today;  // DateAdded of every copy
};

enum class TransferEnd {
    Done,                // every row handled (some may have been skipped)
    SourceMissing,       // the dialog closes, reporting a failure
    DestinationMissing,  // the dialog stays open, focus on the destination
    Failed,              // "CopyMoveError: ..." (what was done before stays done)
};

struct TransferResult {
    TransferEnd end = TransferEnd::Done;
    int written = 0;  // destination records appended or copied over
    int removed = 0;  // source records deleted (moves)
    Outcome outcome;
};

// The question before a destination record is copied over, and the move's
// follow-up question when the answer was No.
QString OverwriteQuestion(const QString& address);
QString DeleteAnywayQuestion(const QString& address, const QString& sourceGroup);

// What the dialog reports on the way: its caption ("Copying : This may take a
// moment.", "Copy Complete!", "Moving : ...", "Move Complete!", "Compacting
// ...", "Compact complete ...").
using CaptionFn = std::function<void(const QString&)>;
// Yes (true) or No to one of the questions above.
using AskFn = std::function<bool(const QString& question)>;

// Copies (or moves) the recipients with these addresses. For each address,
// the first live source record holding it (engine "=") not yet handled; none:
// the row is skipped. A destination that had no records when it was opened
// gets every row appended without a duplicate check; otherwise a destination
// record with the address is copied over (after `ask` unless `overwrite`),
// else a record is appended. A copy holds the twenty fields of the source
// record and DateAdded = today. A move deletes each source record that was
// copied (or whose deletion the user asked for), after the destination is on
// disk, then compacts the source. On an error the destination is still
// flushed, the moves completed before it are finished, and the error comes
// back as "CopyMoveError: " + description + " - " + number.
TransferResult TransferRecipients(const QString& folder, const TransferRequest& request,
                                  const AskFn& ask, const CaptionFn& caption = {},
                                  const ProgressFn& progress = {});

}  // namespace groups
