// flockpost-cli import: the import run on the program's data folder.
#include "cli/ImportCommand.h"
#include "cli/Arguments.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/Errors.h"
#include "cli/Terminal.h"
#include "core/Helpers.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "groups/GroupManager.h"
#include "groups/GroupNames.h"
#include "transfer/FilterList.h"
#include "transfer/importer/HeaderRow.h"
#include "transfer/importer/Layout.h"
#include "transfer/importer/Parsing.h"
#include "transfer/importer/TextSource.h"

namespace cli {

namespace {

using transfer::importer::ImportSettings;

// The run in progress, read by the signal handler; it is set only while Run executes, so a signal
// outside the run does nothing.
transfer::importer::ImportRun* g_importRun = nullptr;

// C linkage so it can serve as a signal handler; it only asks the run to stop, and the run then
// returns RunEnd::Stopped by itself.
extern "C" void OnImportStop(int) {
    if (g_importRun) g_importRun->RequestStop();
}

// Status changes and messages to standard error; on a terminal a counter
// line redrawn now and then.
class CliImportObserver : public transfer::importer::ImportObserver {
  public:
    void Message(transfer::importer::MessageIcon, const QString& text) override {
        line_.Message(text);
    }
    // Only kept here; the text appears at the end of the next counter line that Pump draws.
    void Status(const QString& text) override { status_ = text; }
    void Pump(const transfer::importer::ImportCounters& c, qint64 value, qint64 max) override {
        // Pump is called often; when line_.Due does not allow a redraw, the call returns at once
        // without formatting anything.
        if (!line_.Due(2048)) return;
        // For example, value 300 of max 1200 gives 25; a max of 0 gives 0 instead of dividing by
        // zero.
        const int percent = max > 0 ? int(value * 100 / max) : 0;
        line_.Show(QStringLiteral("%1%  added %2  duplicates %3  ignored %4  illegal %5  %6")
                       .arg(percent)
                       .arg(c.added)
                       .arg(c.duplicates)
                       .arg(c.ignored)
                       .arg(c.illegal)
                       .arg(status_));
    }
    // Erases the counter line so the summary printed after the run does not land on it.
    void Clear() { line_.Clear(); }

  private:
    ProgressLine line_;
    QString status_;
};

}  // namespace

QString ImportUsage() {
    const QString text = QStringLiteral(
        "Usage: flockpost-cli import --group NAME [--create] (FILE | --clipboard)\n"
        "           [--layout FILE.gil | --delimiter comma|tab|spaces|semicolon --fields N\n"
        "            --map 1=EmailAddress,2=FirstName,...]\n"
        "           [--extract-addresses] [--no-duplicate-check] [--filters FILE.fkf]\n"
        "           [--encoding NAME] [--header | --no-header]\n"
        "\n"
        "Imports recipients into a group of the data folder ($FLOCKPOST_HOME or the\n"
        "usual place) exactly as the import wizard does, and writes the rejected lines\n"
        "to \"Illegal Import Data.txt\" there.\n"
        "\n"
        "  --group NAME          the destination group\n"
        "  --create              create the group when it does not exist\n"
        "  FILE | --clipboard    the import data\n"
        "  --layout FILE.gil     field count and match-up from a saved import layout\n"
        "  --delimiter D         comma, tab, spaces or semicolon (default: chosen from\n"
        "                        the first line)\n"
        "  --fields N            fields per line, 1..200 (default: counted on the first line)\n"
        "  --map N=FIELD,...     input field N goes to FIELD: EmailAddress, FullName\n"
        "                        (split into title, first name, initial and last name),\n"
        "                        Title, FirstName, Initial, LastName, Address1, Address2,\n"
        "                        City, State, Zip, Country, Company, JobTitle, WEB,\n"
        "                        Telephone, FAX, Field1..Field4 (default: the address\n"
        "                        column found on the first line)\n"
        "  --extract-addresses   take every e-mail address found in the text instead\n"
        "  --no-duplicate-check  add addresses the group already holds again\n"
        "  --filters FILE.fkf    apply an import filter list\n"
        "  --encoding NAME       the data's encoding when it is not UTF-8 (e.g. ISO-8859-1)\n"
        "  --header              the first line names the fields: it is skipped, and without\n"
        "                        --map or --layout the names give the match-up (\"Email\",\n"
        "                        \"First Name\", \"Surname\", \"Phone\" ...); by default such a\n"
        "                        line is recognised by its names\n"
        "  --no-header           the first line is data, whatever it holds\n"
        "\n"
        "Prints the four counters and the review file's path.\n");
    return text + ExitStatusText();
}

// Collects the options as given and checks how they combine only after all arguments are read, so
// the checks do not depend on argument order.
ImportParse ParseImportArguments(const QStringList& args) {
    ImportParse r;
    ImportOptions& o = r.options;
    ReadOptions(args, r, [&](qsizetype& i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            return TakeValue(args, i, out, &r.error) ? OptionRead::Taken : OptionRead::Failed;
        };
        // Stores the reason and yields Failed through the comma operator.
        auto fail = [&](const QString& why) { return r.error = why, OptionRead::Failed; };
        QString v;
        if (a == QLatin1String("--group")) return value(o.group);
        if (a == QLatin1String("--create")) return o.create = true, OptionRead::Taken;
        if (a == QLatin1String("--clipboard")) return o.clipboard = true, OptionRead::Taken;
        if (a == QLatin1String("--layout")) return value(o.layoutFile);
        if (a == QLatin1String("--delimiter")) {
            // The delimiter is only validated here and kept as text. BuildImportSettings converts
            // it again and relies on this check when it dereferences the result.
            if (value(o.delimiter) != OptionRead::Taken) return OptionRead::Failed;
            if (!transfer::DelimiterFromText(o.delimiter))
                return fail(QStringLiteral("--delimiter must be comma, tab, spaces or semicolon"));
            return OptionRead::Taken;
        }
        if (a == QLatin1String("--fields")) {
            if (value(v) != OptionRead::Taken) return OptionRead::Failed;
            bool ok = false;
            // Text that is not a number, zero and values above kMaxFieldCount all fail with the
            // same message.
            o.fields = v.toInt(&ok);
            if (!ok || o.fields < 1 || o.fields > transfer::importer::kMaxFieldCount)
                return fail(QStringLiteral("--fields must be a number from 1 to 200"));
            return OptionRead::Taken;
        }
        if (a == QLatin1String("--map")) return value(o.map);
        if (a == QLatin1String("--extract-addresses")) return o.extract = true, OptionRead::Taken;
        if (a == QLatin1String("--no-duplicate-check"))
            return o.noDuplicateCheck = true, OptionRead::Taken;
        if (a == QLatin1String("--filters")) return value(o.filtersFile);
        if (a == QLatin1String("--encoding")) return value(o.encoding);
        if (a == QLatin1String("--header"))
            return o.header = ImportOptions::Header::Yes, OptionRead::Taken;
        if (a == QLatin1String("--no-header"))
            return o.header = ImportOptions::Header::No, OptionRead::Taken;
        // Any other word starting with "--" is an unknown option; anything else is the import
        // file, and only one may be given.
        if (a.startsWith(QLatin1String("--"))) return OptionRead::Unknown;
        if (!o.file.isEmpty()) return fail(QStringLiteral("more than one import file given"));
        o.file = a;
        return OptionRead::Taken;
    });
    // After a failed read or a help request, the result is returned untouched. Otherwise ok is
    // cleared so that only the final else of the chain below can set it again.
    if (!r.ok) return r;
    r.ok = false;
    // The first rule that fails sets the error: a group is required, exactly one of a file or
    // --clipboard is required, --layout excludes --map, --fields and --delimiter, and
    // --extract-addresses excludes --layout and --map. --extract-addresses together with --fields
    // or --delimiter passes these checks.
    if (o.group.trimmed().isEmpty())
        r.error = QStringLiteral("--group NAME is required");
    else if (o.file.isEmpty() == !o.clipboard)
        r.error = QStringLiteral("give either an import FILE or --clipboard");
    else if (!o.layoutFile.isEmpty() &&
             (!o.map.isEmpty() || o.fields > 0 || !o.delimiter.isEmpty()))
        r.error = QStringLiteral("--layout replaces --fields and --map; give one or the other");
    else if (o.extract && (!o.layoutFile.isEmpty() || !o.map.isEmpty()))
        r.error = QStringLiteral("--extract-addresses takes no layout or map");
    else
        r.ok = true;
    return r;
}

// Returns the index of the first match-up list whose table field or filter name equals the trimmed
// name, ignoring case. An empty table field is never compared, so an empty name can match only a
// filter name. "FullName" maps to its own list, and any other name gives -1.
int MatchUpListOf(const QString& name) {
    const QString n = name.trimmed();
    const auto& fields = transfer::importer::MatchUpFields();
    for (int i = 0; i < transfer::importer::kMatchUpLists; ++i) {
        const QString table = QString::fromLatin1(fields[size_t(i)].tableField);
        const QString filter = QString::fromLatin1(fields[size_t(i)].filterName);
        if ((!table.isEmpty() && n.compare(table, Qt::CaseInsensitive) == 0) ||
            n.compare(filter, Qt::CaseInsensitive) == 0)
            return i;
    }
    if (n.compare(QLatin1String("FullName"), Qt::CaseInsensitive) == 0)
        return transfer::importer::kFullNameList;
    return -1;
}

// Builds the settings for an import run. It starts from fresh ImportSettings and copies the plain
// options. It then checks the encoding, filter list and file, and works out the format from a
// probe of the first line. A false result means error holds the reason; true means s is ready for
// ImportRun.
bool BuildImportSettings(const ImportOptions& o, const QString& clipboardText, ImportSettings& s,
                         QString* error) {
    using namespace transfer::importer;
    s = ImportSettings();
    s.group = o.group.trimmed();
    s.source = o.clipboard ? ImportSettings::Source::Clipboard : ImportSettings::Source::File;
    s.filePath = o.file;
    s.clipboardText = clipboardText;
    s.encoding = o.encoding;
    s.checkDuplicates = !o.noDuplicateCheck;
    // The encoding is checked before any file is probed, so the probe is never made with an
    // encoding that cannot be decoded.
    if (!o.encoding.isEmpty() && !transfer::importer::EncodingAvailable(o.encoding)) {
        *error = QStringLiteral("unknown encoding ") + o.encoding;
        return false;
    }
    if (!o.filtersFile.isEmpty()) {
        QString why;
        if (!transfer::ReadFilterListFile(o.filtersFile, &s.filters, &why)) {
            *error = QStringLiteral("cannot read the filter list ") + o.filtersFile +
                     QStringLiteral(": ") + why;
            return false;
        }
    }
    // The name text is computed in every case but counts only when importing from a file.
    if (const QString why = core::UndecodableNameText(o.file); !o.clipboard && !why.isEmpty()) {
        *error = why;
        return false;
    }
    if (!o.clipboard && !QFile::exists(o.file)) {
        *error = QStringLiteral("Please select a valid file to import first. (") + o.file +
                 QStringLiteral(")");
        return false;
    }
    // Empty clipboard text: the run itself reports it.
    if (o.clipboard && clipboardText.trimmed().isEmpty()) return true;
    // An empty file is handed on the same way, without probing, so the run reports it.
    if (!o.clipboard && QFileInfo(o.file).size() == 0) return true;
    // The first line is probed once and reused for the delimiter, the header, the field count and
    // the address search.
    const ProbeLine probe = o.clipboard ? ProbeText(clipboardText) : ProbeFile(o.file, o.encoding);
    // Extract mode needs no delimiter or match-up, and returning here also skips the
    // address-column check at the end.
    if (o.extract) {
        s.delimited = false;
        return true;
    }
    s.delimited = true;
    const FormatChoice choice = ChooseFormat(probe);
    // An explicit --delimiter wins; otherwise the choice from the probe is used when ChooseFormat
    // reports a change, and comma when it does not.
    s.delimiter = o.delimiter.isEmpty()
                      ? (choice.changed ? choice.delimiter : transfer::Delimiter::Comma)
                      : *transfer::DelimiterFromText(o.delimiter);
    HeaderRow header;
    // With --no-header, detection is skipped and the header keeps its default-constructed state.
    if (o.header != ImportOptions::Header::No)
        header = DetectHeader(probe, transfer::DelimiterChar(s.delimiter));
    // An explicit --header whose names are not recognised can only be used when --map or --layout
    // supplies the match-up.
    if (o.header == ImportOptions::Header::Yes && !header.present && o.map.isEmpty() &&
        o.layoutFile.isEmpty()) {
        *error = QStringLiteral(
            "--header: the first line names no field of a recipient (give --map N=FIELD)");
        return false;
    }
    // With --header, the first line is skipped even when its names were not recognised, because
    // the match-up then comes from --map or --layout.
    s.firstLineIsHeader = header.present || o.header == ImportOptions::Header::Yes;
    // A single column of addresses under its name: every address is taken.
    if (header.oneColumn && o.delimiter.isEmpty() && o.map.isEmpty() && o.layoutFile.isEmpty()) {
        s.delimited = false;
        s.firstLineIsHeader = false;
        return true;
    }
    if (!o.layoutFile.isEmpty()) {
        ParsedLayout layout;
        QString why;
        if (!ReadLayoutFile(o.layoutFile, &layout, &why)) {
            *error = QStringLiteral("cannot read the layout ") + o.layoutFile +
                     QStringLiteral(": ") + why;
            return false;
        }
        // A layout must name a positive field count and carry its hasT2 part; otherwise it is
        // refused with the same message the import wizard text gives.
        if (layout.fieldCount <= 0 || !layout.hasT2) {
            *error = QStringLiteral("This is an Invalid Import Layout List. (") + o.layoutFile +
                     QStringLiteral(")");
            return false;
        }
        // The layout's field count is capped at kMaxFieldCount, and positions of zero or below
        // become 0, meaning that list is not matched.
        s.fieldCount = std::min(layout.fieldCount, kMaxFieldCount);
        for (size_t i = 0; i < layout.positions.size(); ++i)
            s.matchUp[i] = layout.positions[i] > 0 ? layout.positions[i] : 0;
    } else {
        const int counted = CountFields(probe, transfer::DelimiterChar(s.delimiter));
        // An explicit --fields wins; otherwise the counted number is clamped into range, so a
        // count of 0 becomes 1.
        s.fieldCount = o.fields > 0 ? o.fields : std::clamp(counted, 1, kMaxFieldCount);
        // Without --map, a recognised header supplies the whole match-up; without either, only the
        // address column is searched for in the probe.
        if (o.map.isEmpty() && header.present) {
            s.matchUp = header.matchUp;
        } else if (o.map.isEmpty()) {
            s.matchUp[kEmailList] = FindAddress(probe, transfer::DelimiterChar(s.delimiter));
        } else {
            // Each pair "N=FIELD" puts input field N into that list; for example "3=City" sets the
            // City entry to 3. Empty items are skipped, and a later pair for the same field
            // overrides an earlier one.
            for (const QString& pair : o.map.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const qsizetype eq = pair.indexOf(QLatin1Char('='));
                bool ok = false;
                // "=City" has its '=' at position 0 and fails, as does "x=City", because toInt
                // leaves ok false.
                const int field = eq > 0 ? pair.left(eq).trimmed().toInt(&ok) : 0;
                const int list = eq > 0 ? MatchUpListOf(pair.mid(eq + 1)) : -1;
                if (!ok || field < 1 || field > kMaxFieldCount || list < 0) {
                    *error = QStringLiteral("--map: cannot read \"") + pair +
                             QStringLiteral("\" (expected N=FIELD, e.g. 1=EmailAddress)");
                    return false;
                }
                s.matchUp[size_t(list)] = field;
            }
        }
        // The field count is raised to the highest mapped input field and then capped: "--fields 2
        // --map 5=City" ends with 5 fields.
        s.fieldCount =
            std::max(s.fieldCount, *std::max_element(s.matchUp.begin(), s.matchUp.end()));
        s.fieldCount = std::min(s.fieldCount, kMaxFieldCount);
    }
    // Every path that reaches this point must have an address column, whether it came from the
    // layout, the header, the search or --map; a value of 0 or below means none was found.
    if (s.matchUp[kEmailList] <= 0) {
        *error = QStringLiteral(
            "You must match up the Email Address field in the import file to the Email Address "
            "field in the Flockpost database. (use --map N=EmailAddress)");
        return false;
    }
    return true;
}

// Scans the raw arguments after the command word for "--clipboard". Only then is a QGuiApplication
// created, because reading the clipboard needs one; otherwise a plain core application is enough.
std::unique_ptr<QCoreApplication> ImportApplication(int& argc, char** argv) {
    bool wantClipboard = false;
    for (int i = 2; i < argc; ++i)
        wantClipboard = wantClipboard || qstrcmp(argv[i], "--clipboard") == 0;
    if (!wantClipboard) return std::make_unique<QCoreApplication>(argc, argv);
    // With no display and no platform chosen, the offscreen platform is selected so the GUI
    // application can start on a headless machine; a platform the user set is left alone.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

int ImportMain(const QStringList& args) {
    const ImportParse parsed = ParseImportArguments(args);
    if (const int status = AnswerHelpOrError(parsed, QStringLiteral("import"), ImportUsage());
        status >= 0)
        return status;
    const ImportOptions& o = parsed.options;
    const std::optional<QString> folder = DataFolder();
    if (!folder) return kExitFailed;
    const QString group = o.group.trimmed();
    // A group that does not exist yet may only be created when --create was given and the name is
    // a valid group name.
    const bool create = !IsGroupOf(*folder, group);
    if (create && (!o.create || !groups::IsTargetGroupName(group))) {
        PrintError(NoGroupText(*folder, group));
        return kExitBadArguments;
    }
    // QGuiApplication::clipboard works here because ImportApplication created a GUI application
    // whenever "--clipboard" appeared in the arguments.
    const QString clipboardText = o.clipboard ? QGuiApplication::clipboard()->text() : QString();
    ImportSettings settings;
    QString error;
    // The settings are built and checked before any group is created, so refused options do not
    // leave a new empty group behind.
    if (!BuildImportSettings(o, clipboardText, settings, &error)) {
        PrintError(error);
        return kExitBadArguments;
    }
    if (create) {
        groups::GroupInput input;
        input.name = group;
        if (auto warning = groups::CheckGroupInput(*folder, groups::GroupDialogMode::Add, input)) {
            PrintError(warning->text);
            return kExitBadArguments;
        }
        const groups::GroupChange change = groups::AcceptGroup(
            *folder, groups::GroupDialogMode::Add, input, {}, QDate::currentDate());
        groups::Outcome outcome = change.outcome;
        // The change is applied only when it was accepted and its own outcome is ok; every message
        // from both steps is printed as an error.
        if (!change.cancelled && outcome.ok)
            outcome.Append(
                groups::ApplyGroupChange(*folder, groups::CatalogueGroups(*folder), change));
        for (const QString& t : outcome.Texts()) PrintError(t);
        // Whether the group now exists is checked on disk, so a creation that printed messages but
        // produced no table still fails.
        if (change.cancelled || !IsGroupOf(*folder, group)) return kExitFailed;
    }

    CliImportObserver observer;
    transfer::importer::ImportRun run(settings, *folder, observer);
    g_importRun = &run;
    // The handlers use an empty mask and no flags; they only ask the run to stop, and the run then
    // ends as Stopped.
    struct sigaction sa {};
    sa.sa_handler = OnImportStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const transfer::importer::RunEnd end = run.Run();
    g_importRun = nullptr;
    observer.Clear();

    const transfer::importer::ImportCounters& c = run.Counters();
    // Unlike the progress line, the result and the four counters go to standard output, followed
    // by the path of the review file the run wrote.
    Print(stdout, QStringLiteral("%1\nAdded: %2\nDuplicates: %3\nIgnored: %4\nIllegal: %5\n"
                                 "Review file: %6\n")
                      .arg(transfer::importer::RunEndText(end))
                      .arg(c.added)
                      .arg(c.duplicates)
                      .arg(c.ignored)
                      .arg(c.illegal)
                      .arg(run.ReviewPath()));
    // Completed maps to done and Stopped to interrupted; Errors, and any value not listed, ends as
    // failed.
    switch (end) {
        case transfer::importer::RunEnd::Completed:
            return kExitDone;
        case transfer::importer::RunEnd::Stopped:
            return kExitInterrupted;
        case transfer::importer::RunEnd::Errors:
            break;
    }
    return kExitFailed;
}

}  // namespace cli
