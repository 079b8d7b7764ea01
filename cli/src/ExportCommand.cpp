// flockpost-cli export: the export run on the program's data folder.
#include "cli/ExportCommand.h"
#include "cli/Arguments.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "cli/Errors.h"
#include "cli/Terminal.h"
#include "groups/layout/RecipientLayout.h"
#include "settings/AppSettings.h"
#include "transfer/FilterList.h"

namespace cli {

namespace {

// The run in progress, read by the signal handler; it is set only while Run executes and null
// otherwise, so a signal before or after the run does nothing.
transfer::exporter::ExportRun* g_exportRun = nullptr;

// C linkage so it can serve as a signal handler; it only asks the run to stop, and the run then
// returns RunEnd::Stopped by itself.
extern "C" void OnExportStop(int) {
    if (g_exportRun) g_exportRun->RequestStop();
}

// Messages to standard error; on a terminal a counter line redrawn now and then.
class CliExportObserver : public transfer::exporter::ExportObserver {
  public:
    // Messages go through the progress line, so a counter line on screen is handled before the
    // text appears.
    void Message(transfer::exporter::MessageIcon, const QString& text) override {
        line_.Message(text);
    }
    // Only kept here; the text appears at the end of the next counter line that Pump draws.
    void Status(const QString& text) override { status_ = text; }
    void Pump(const transfer::exporter::ExportCounters& c, qint64 value, qint64 max) override {
        // Pump is called often; when line_.Due does not allow a redraw, the call returns at once
        // without formatting anything.
        if (!line_.Due(4096)) return;
        // For example, value 50 of max 200 gives 25; a max of 0 gives 0 instead of dividing by
        // zero.
        const int percent = max > 0 ? int(value * 100 / max) : 0;
        line_.Show(QStringLiteral("%1%  exported %2  ignored %3  %4")
                       .arg(percent)
                       .arg(c.exported)
                       .arg(c.ignored)
                       .arg(status_));
    }
    // Erases the counter line so the final summary does not land on it.
    void Clear() { line_.Clear(); }

  private:
    ProgressLine line_;
    QString status_;
};

// The label a --fields or --sort name stands for, or empty.
QString LabelOf(const QString& name, const QStringList& labels) {
    // The first label in list order that matches wins: either the label itself or its cleaned
    // field name, both compared case-insensitively, so "full name" matches "Full Name".
    for (const QString& l : labels) {
        if (l.compare(name, Qt::CaseInsensitive) == 0) return l;
        const QString field = QString::fromStdString(groups::layout::CleanName(l.toStdString()));
        if (!field.isEmpty() && field.compare(name, Qt::CaseInsensitive) == 0) return l;
    }
    // A fallback when no label matched: "emailaddress" still finds "Email Address", as long as
    // that label is in the list.
    if (name.compare(QLatin1String("EmailAddress"), Qt::CaseInsensitive) == 0 &&
        labels.contains(QStringLiteral("Email Address")))
        return QStringLiteral("Email Address");
    return {};
}

}  // namespace

QString ExportUsage() {
    const QString text = QStringLiteral(
        "Usage: flockpost-cli export (--group NAME | --exclusion-list) OUTPUT\n"
        "           [--fields F1,F2,...] [--header] [--sort FIELD] [--filters FILE.fkf]\n"
        "           [--delimiter comma|tab|semicolon|spaces]\n"
        "\n"
        "Writes the recipients of a group of the data folder ($FLOCKPOST_HOME or the\n"
        "usual place), or the exclusion list, to a delimited text file exactly as the\n"
        "export window does.\n"
        "\n"
        "  --group NAME        the group to export\n"
        "  --exclusion-list    export the exclusion list (fields Email Address, Group Name)\n"
        "  OUTPUT              the file to write (replaced when it exists)\n"
        "  --fields F1,...     the fields in order, by label (\"Email Address\", \"Full Name\",\n"
        "                      \"Date Added\" ...) or field name (EmailAddress, City ...);\n"
        "                      default: every field\n"
        "  --header            write the field labels on the first line\n"
        "  --sort FIELD        sort the group by this field first (the group keeps the order)\n"
        "  --filters FILE.fkf  write only the records an export filter list keeps\n"
        "  --delimiter D       comma (default), tab, semicolon or spaces\n"
        "\n"
        "Values holding the delimiter, a quote or a line break are quoted as in RFC 4180;\n"
        "values beginning with = + - @ get a leading apostrophe.\n");
    return text + ExitStatusText();
}

// Options fill r.settings directly where they can. The group, fields and sort names are collected
// first and resolved afterwards, because which label list applies depends on whether the exclusion
// list was chosen.
ExportParse ParseExportArguments(const QStringList& args) {
    ExportParse r;
    transfer::exporter::ExportSettings& s = r.settings;
    QString group, fields, sort;
    bool exclusion = false;
    QString output;
    ReadOptions(args, r, [&](qsizetype& i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            return TakeValue(args, i, out, &r.error) ? OptionRead::Taken : OptionRead::Failed;
        };
        QString v;
        if (a == QLatin1String("--group")) return value(group);
        // The comma operator sets the flag and then yields Taken.
        if (a == QLatin1String("--exclusion-list")) return exclusion = true, OptionRead::Taken;
        if (a == QLatin1String("--fields")) return value(fields);
        if (a == QLatin1String("--header")) return s.header = true, OptionRead::Taken;
        if (a == QLatin1String("--sort")) return value(sort);
        if (a == QLatin1String("--filters")) return value(r.filtersFile);
        if (a == QLatin1String("--delimiter")) {
            if (value(v) != OptionRead::Taken) return OptionRead::Failed;
            const std::optional<transfer::Delimiter> d = transfer::DelimiterFromText(v);
            if (!d)
                return r.error =
                           QStringLiteral("--delimiter must be comma, tab, semicolon or spaces"),
                       OptionRead::Failed;
            s.delimiter = *d;
            return OptionRead::Taken;
        }
        // Any other word starting with "--" is an unknown option; anything else is the output
        // path, and only one may be given.
        if (a.startsWith(QLatin1String("--"))) return OptionRead::Unknown;
        if (!output.isEmpty())
            return r.error = QStringLiteral("more than one output file given"), OptionRead::Failed;
        output = a;
        return OptionRead::Taken;
    });
    // When reading failed or help was asked for, the result is returned as ReadOptions left it.
    // After that, ok is cleared so that each early return below is a failure; only the final line
    // sets it.
    if (!r.ok) return r;
    r.ok = false;
    // Exactly one source is required. A group made only of spaces counts as no group, so
    // "--exclusion-list --group ' '" is accepted as an exclusion-list export.
    if (exclusion == !group.trimmed().isEmpty()) {
        r.error = QStringLiteral("give either --group NAME or --exclusion-list");
        return r;
    }
    if (output.isEmpty()) {
        r.error = QStringLiteral("the OUTPUT file is required");
        return r;
    }
    r.exclusionList = exclusion;
    // The source is either the fixed exclusion-list name or the trimmed group name.
    s.source =
        exclusion ? QString::fromLatin1(transfer::exporter::kExclusionSource) : group.trimmed();
    s.output = output;
    const QStringList labels = exclusion ? transfer::exporter::ExclusionFieldLabels()
                                         : transfer::exporter::GroupFieldLabels();
    // Without --fields, every label of the list is written, in the list's order.
    if (fields.isEmpty()) {
        s.fields = labels;
    } else {
        // Names are trimmed and resolved one by one, and the first unknown name ends parsing. A
        // name given twice is kept twice, so "City,City" writes that column twice.
        for (const QString& f : fields.split(QLatin1Char(','))) {
            const QString label = LabelOf(f.trimmed(), labels);
            if (label.isEmpty()) {
                r.error = QStringLiteral("unknown field \"") + f.trimmed() + QLatin1Char('"');
                return r;
            }
            s.fields << label;
        }
    }
    if (!sort.isEmpty()) {
        // For a group, sort names come from their own label list rather than the export fields;
        // for the exclusion list, the same field labels serve both purposes.
        const QStringList sortLabels = exclusion ? transfer::exporter::ExclusionFieldLabels()
                                                 : transfer::exporter::GroupSortLabels();
        s.sortLabel = LabelOf(sort.trimmed(), sortLabels);
        if (s.sortLabel.isEmpty()) {
            r.error = QStringLiteral("unknown sort field \"") + sort.trimmed() + QLatin1Char('"');
            return r;
        }
    }
    r.ok = true;
    return r;
}

int ExportMain(const QStringList& args) {
    ExportParse parsed = ParseExportArguments(args);
    if (const int status = AnswerHelpOrError(parsed, QStringLiteral("export"), ExportUsage());
        status >= 0)
        return status;
    // The filter list is read only after the help and argument check, so "--help" never needs the
    // file; a filter list that cannot be read counts as bad arguments.
    if (!parsed.filtersFile.isEmpty()) {
        QString error;
        if (!transfer::ReadFilterListFile(parsed.filtersFile, &parsed.settings.filters, &error)) {
            PrintError(error);
            return kExitBadArguments;
        }
    }
    const std::optional<QString> dataFolder = DataFolder();
    // A missing data folder is a failure, not bad arguments; DataFolder has already printed why.
    if (!dataFolder) return kExitFailed;
    const QString& folder = *dataFolder;
    // "--group 'Exclusion List'" has always exported the list, as --exclusion-list does.
    const bool exclusionByName =
        parsed.settings.source == QLatin1String(transfer::exporter::kExclusionSource);
    // Only an ordinary group has to exist as a table in the data folder; both ways of naming the
    // exclusion list skip this check.
    if (!parsed.exclusionList && !exclusionByName && !IsGroupOf(folder, parsed.settings.source)) {
        PrintError(NoGroupText(folder, parsed.settings.source));
        return kExitBadArguments;
    }
    settings::EditorFontSettings font;
    // Fills the shared global settings from the default place; only DoubleByteSafe is taken from
    // them here.
    settings::LoadGeneralSettings(settings::GlobalSettings(), font,
                                  settings::DefaultSettingsPlace());
    parsed.settings.doubleByteSafe = settings::GlobalSettings().DoubleByteSafe;
    // The output path is checked before it is recorded, so a refused path never enters the export
    // list.
    if (const auto refused = transfer::exporter::RefusedOutput(folder, parsed.settings.output)) {
        PrintError(*refused);
        return kExitBadArguments;
    }
    // Recorded before the run starts, so the pair is listed even when the run later fails or is
    // stopped.
    transfer::exporter::AddToExportList(folder, parsed.settings.source, parsed.settings.output);

    CliExportObserver observer;
    transfer::exporter::ExportRun run(parsed.settings, folder, observer);
    // The pointer is set before the handlers are installed, so a signal arriving right after
    // installation finds the run. The handlers stay installed afterwards, but the null pointer
    // turns them into no-ops.
    g_exportRun = &run;
    std::signal(SIGINT, OnExportStop);
    std::signal(SIGTERM, OnExportStop);
    const transfer::exporter::RunEnd end = run.Run();
    g_exportRun = nullptr;
    observer.Clear();
    // The summary goes to standard error, after the progress line has been cleared.
    Print(stderr, QStringLiteral("%1: exported %2, ignored %3 to %4\n")
                      .arg(transfer::exporter::RunEndText(end))
                      .arg(run.Counters().exported)
                      .arg(run.Counters().ignored)
                      .arg(parsed.settings.output));
    // Completed maps to done and Stopped to interrupted; Errors, and any value not listed, ends as
    // failed.
    switch (end) {
        case transfer::exporter::RunEnd::Completed:
            return kExitDone;
        case transfer::exporter::RunEnd::Stopped:
            return kExitInterrupted;
        case transfer::exporter::RunEnd::Errors:
            break;
    }
    return kExitFailed;
}

}  // namespace cli
