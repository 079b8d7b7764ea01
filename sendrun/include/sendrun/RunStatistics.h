// The run statistics in section "Tech" of the settings file.
#pragma once

#include <QDate>
#include <QString>

namespace sendrun {

struct RunStatistics {
    qint64 scount = 0;  // total recipients sent, over all runs
    qint64 ecount = 0;  // total errors
    qint64 bcount = 0;  // total sent in bulk runs
    qint64 pcount = 0;  // total sent in personal runs
    qint64 mcount = 0;  // number of runs
    qint64 tcount = 0;  // sum of the runs' start times (seconds since midnight)
};

// Reads "scount", "ecount", "bcount", "pcount", "mcount" and "tcount"; a
// missing or unreadable value counts as 0.
RunStatistics ReadRunStatistics(const QString& iniFile);

// What one run adds.
struct RunOutcome {
    qint64 sent = 0;
    qint64 errors = 0;
    bool bulk = false;
    qint64 startSeconds = 0;  // seconds since midnight; 0 leaves tcount and ltcount alone
    QDate date;
    QString action;  // "Action": how the run ended
};

// SavetechInfo: writes every key but "LError" in one atomic rewrite of the
// file: "Action", the totals (read at the start) plus this run, "lscount",
// "lecount", "lBULK" ("True"/"False"), "mcount", "tcount" and "ltcount" (when
// the start time is not 0) and "Date" in the system's short date format.
// Failures are ignored (false returned).
bool SaveTechInfo(const QString& iniFile, const RunStatistics& before, const RunOutcome& run);

}  // namespace sendrun
