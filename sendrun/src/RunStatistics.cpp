/*
 * Reads and writes the running send totals kept in the Tech section of the settings file.
 * ReadRunStatistics takes the totals as they stood before a run. SaveTechInfo adds one run's
 * figures to those totals and also writes that run's own figures beside them.
 */
#include "sendrun/RunStatistics.h"

#include <QLocale>

#include "core/IniFile.h"

namespace sendrun {

namespace {
const QString kTech = QStringLiteral("Tech");

qint64 Number(const core::IniDocument& doc, const char* key) {
    bool ok = false;
    const qint64 n =
        doc.Value(kTech, QString::fromLatin1(key), QStringLiteral("0")).toLongLong(&ok);
    // A missing value, or one that is not a whole number, counts as 0.
    return ok ? n : 0;
}
}  // namespace

RunStatistics ReadRunStatistics(const QString& iniFile) {
    const core::IniDocument doc(iniFile);
    RunStatistics s;
    s.scount = Number(doc, "scount");
    s.ecount = Number(doc, "ecount");
    s.bcount = Number(doc, "bcount");
    s.pcount = Number(doc, "pcount");
    s.mcount = Number(doc, "mcount");
    s.tcount = Number(doc, "tcount");
    return s;
}

bool SaveTechInfo(const QString& iniFile, const RunStatistics& before, const RunOutcome& run) {
    core::IniDocument doc(iniFile);
    doc.SetValue(kTech, QStringLiteral("Action"), run.action);
    // Keys with an l prefix hold this run alone; the others hold the earlier total plus this run.
    // Sent counts go to bcount or pcount by bulk mode, and mcount grows by one per save.
    auto set = [&](const char* key, qint64 n) {
        doc.SetValue(kTech, QString::fromLatin1(key), QString::number(n));
    };
    set("scount", before.scount + run.sent);
    set("lscount", run.sent);
    set("ecount", before.ecount + run.errors);
    set("lecount", run.errors);
    set("bcount", before.bcount + (run.bulk ? run.sent : 0));
    set("pcount", before.pcount + (run.bulk ? 0 : run.sent));
    doc.SetValue(kTech, QStringLiteral("lBULK"),
                 run.bulk ? QStringLiteral("True") : QStringLiteral("False"));
    set("mcount", before.mcount + 1);
    // A start time of zero leaves tcount and ltcount as they were.
    if (run.startSeconds != 0) {
        set("tcount", before.tcount + run.startSeconds);
        set("ltcount", run.startSeconds);
    }
    doc.SetValue(kTech, QStringLiteral("Date"),
                 QLocale::system().toString(run.date, QLocale::ShortFormat));
    // The result is whatever IniDocument::Save reports.
    return doc.Save();
}

}  // namespace sendrun
