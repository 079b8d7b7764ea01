/*
 * Builds the field label lists, encodes values and header lines, refuses protected output paths,
 * and runs the record loop. Run calls Execute once and caches the result. Execute checks the
 * output path, then ExportTable does the work in order: optionally sort the source table file in
 * place, open it, map each ticked label to a field position, compile the filter list, delete and
 * reopen the output, and walk the records. Kept records go through a csv::Writer whose buffer is
 * flushed to the file in chunks of about 1 MiB. Every outcome is reported through the observer,
 * and any exception becomes an error message and RunEnd::Errors.
 */
#include "transfer/exporter/ExportRun.h"

#include "core/FixedNames.h"

#include "core/ErrorLine.h"
#include "csv/Csv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <memory>
#include <vector>

#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/OpenTable.h"
#include "groups/Outcome.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/Errors.h"
#include "recbox/RecBox.h"
#include "transfer/FilterEvaluator.h"
#include "transfer/RecipientFilters.h"

namespace transfer::exporter {

namespace ft = transfer;

namespace {

const QString kFullName = QStringLiteral("Full Name");

// The program's own files, which an export must never replace.
bool IsProgramFileName(const QString& name) {
    // The name is lowered before it is compared, so an upper-case spelling such as the test's
    // "FRIENDS.GDB" is refused as well.
    const QString lower = name.toLower();
    for (const char* ext : {core::kTableExtension, core::kDetailsExtension, core::kSearchExtension})
        if (lower.endsWith(QLatin1String(ext))) return true;
    return lower == QLatin1String(groups::kCatalogueFile) ||
           lower == QLatin1String(core::kSettingsFile);
}

// The path with links resolved; for a file that does not exist yet, its
// folder resolved and the name appended.
QString Resolved(const QString& path) {
    const QFileInfo info(path);
    // For an existing path, including a symlink, canonicalFilePath gives the link's target, so a
    // "link.csv" that points at a group table is checked under the target's folder and name.
    if (info.exists()) return info.canonicalFilePath();
    // canonicalPath is empty when the folder does not exist either; the plain absolute path is
    // used then.
    const QString dir = info.absoluteDir().canonicalPath();
    return dir.isEmpty() ? info.absoluteFilePath() : dir + QLatin1Char('/') + info.fileName();
}

QString DateText(const recbox::Value& v) {
    if (!v.IsDate()) return QString::fromStdString(v.ToText()).trimmed();
    int y = 0, m = 0, d = 0;
    v.ToDate().ToCivil(y, m, d);
    // The text follows the running system's locale short date format, so the tests build their
    // expected date the same way.
    return QLocale().toString(QDate(y, m, d), QLocale::ShortFormat);
}

}  // namespace

QStringList GroupFieldLabels() {
    QStringList out;
    for (const auto& f : groups::layout::FieldLabels()) {
        const QString label = QString::fromLatin1(f.label);
        // "Group Name" is never offered for a group export.
        if (label == QLatin1String("Group Name")) continue;
        out << label;
        // out.size() is 1 only right after the first kept label is added, so "Full Name" is
        // inserted once and always second, after "Email Address" in the tested list.
        if (out.size() == 1) out << kFullName;
    }
    return out;
}

QStringList GroupSortLabels() {
    QStringList out = GroupFieldLabels();
    // "Full Name" is assembled from three fields and has no table field of its own, so it cannot
    // be a sort key.
    out.removeAll(kFullName);
    return out;
}

QStringList ExclusionFieldLabels() {
    return {QStringLiteral("Email Address"), QStringLiteral("Group Name")};
}

namespace {

// Values quoted for the delimiter and guarded against formulas (see
// EncodeValue).
csv::WriteOptions ExportCsv(transfer::Delimiter d) {
    // guardFormulas is what adds the leading apostrophe to values starting with = + - or @;
    // quoting depends only on the chosen separator.
    return {.separator = transfer::DelimiterChar(d), .guardFormulas = true};
}

}  // namespace

QByteArray EncodeValue(const QString& value, transfer::Delimiter d) {
    const QByteArray bytes = value.toUtf8();
    std::string out;
    // The value is converted to UTF-8 bytes before quoting, so the written file is UTF-8.
    csv::AppendValue(out, std::string_view(bytes.constData(), size_t(bytes.size())), ExportCsv(d));
    return QByteArray::fromStdString(out);
}

QByteArray HeaderLine(const QStringList& labels, transfer::Delimiter d) {
    QString joiner;
    // Only the header uses the padded joiners ", " and "; ". Data rows use the bare delimiter
    // character, and labels are not passed through EncodeValue.
    switch (d) {
        case transfer::Delimiter::Comma:
            joiner = QStringLiteral(", ");
            break;
        case transfer::Delimiter::Tab:
            joiner = QStringLiteral("\t");
            break;
        case transfer::Delimiter::Spaces:
            joiner = QStringLiteral(" ");
            break;
        case transfer::Delimiter::Semicolon:
            joiner = QStringLiteral("; ");
            break;
    }
    return labels.join(joiner).toUtf8();
}

QString RunEndText(RunEnd end) {
    switch (end) {
        case RunEnd::Completed:
            return QStringLiteral("Export Completed");
        case RunEnd::Stopped:
            return QStringLiteral("Export Stopped");
        case RunEnd::Errors:
            // Errors falls through to the shared return after the switch, and so does any value
            // outside the enum.
            break;
    }
    return QStringLiteral("Errors Encountered");
}

std::optional<QString> RefusedOutput(const QString& folder, const QString& output) {
    const QString target = Resolved(output);
    // home is empty when the folder cannot be resolved; the program-file check is then skipped and
    // only the folder check runs.
    const QString home = QFileInfo(folder).canonicalFilePath();
    const QFileInfo t(target);
    // The rule applies only to files directly inside the program folder; the same name elsewhere
    // is allowed.
    if (!home.isEmpty() && t.absolutePath() == home && IsProgramFileName(t.fileName()))
        return QStringLiteral("The output file \"") + output +
               QStringLiteral(
                   "\" is one of Flockpost's own data files. Please choose another "
                   "file to export to.");
    if (t.isDir())
        return QStringLiteral("The output \"") + output +
               QStringLiteral("\" is a folder. Please choose a file to export to.");
    return std::nullopt;
}

ExportRun::ExportRun(ExportSettings settings, QString folder, ExportObserver& observer)
    : s_(std::move(settings)), folder_(std::move(folder)), observer_(observer) {}

RunEnd ExportRun::Run() {
    // The cached end_ means a second Run neither rewrites the file nor sends any message again.
    if (!end_) end_ = Execute();
    return *end_;
}

RunEnd ExportRun::Execute() {
    if (const auto refused = RefusedOutput(folder_, s_.output)) {
        observer_.Message(MessageIcon::Error, *refused);
        return RunEnd::Errors;
    }
    // This is an exact, case-sensitive match on the exclusion name; any other source is looked up
    // as a group table.
    const bool exclusion = s_.source == QLatin1String(kExclusionSource);
    return ExportTable(exclusion);
}

RunEnd ExportRun::ExportTable(bool exclusion) {
    const QString table = groups::TablePath(folder_, s_.source);
    // A group name is never a path out of the data folder.
    if ((!exclusion && !groups::IsSafeGroupFileName(s_.source)) || !groups::IsFile(table)) {
        observer_.Message(
            MessageIcon::Error,
            exclusion ? QStringLiteral("The Exclusion List doesn't contain any recipients to "
                                       "Export.")
                      : QStringLiteral("The specifed Group doesn't exist.\r\nPlease select a "
                                       "valid Group first"));
        return RunEnd::Errors;
    }
    const QString prefix =
        exclusion ? QStringLiteral("ExportExclusion: ") : QStringLiteral("Export: ");
    const std::string path = groups::EnginePath(table);
    QFile out(s_.output);
    try {
        groups::OpenTable engine;  // closed before an error is shown
        recbox::RecBox& db = *engine;
        // SortDB rewrites the table file before it is opened, so the group stays sorted after the
        // export, as the test checks. doubleByteSafe skips the sort entirely.
        if (!s_.sortLabel.isEmpty() && !s_.doubleByteSafe) {
            observer_.Status(QStringLiteral("Sorting Group..."));
            // Sort progress is reported as a value out of 100 while the counters are still zero.
            // The callback captures this, so it is cleared right after SortDB.
            db.SetProgressChange([this](int16_t v) { observer_.Pump(counters_, v, 100); });
            db.SortDB(path, groups::layout::CleanName(s_.sortLabel.toStdString()));
            db.SetProgressChange({});
            observer_.Pump(counters_, 0, 100);
        }
        observer_.Status(QStringLiteral("Opening Group..."));
        engine.Open(path);
        // count is read once and bounds the record loop below.
        const qint64 count = db.RecordCount();
        if (count == 0) {
            engine.Close();  // the table goes before the message shows
            observer_.Message(
                MessageIcon::Error,
                QStringLiteral("The specified Group doesn't contain any recipients to Export."));
            return RunEnd::Errors;
        }

        // Each ticked label's field position; 0 for "Full Name" and unknown labels.
        auto positionOf = [&db](const std::string& name) {
            for (int i = 1; i <= db.FieldCount(); ++i)
                if (QString::fromStdString(db.FieldName(i))
                        .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                    return i;
            return 0;
        };
        struct Column {
            int position = 0;
            bool fullName = false;
            bool date = false;
        };
        std::vector<Column> columns;
        for (const QString& label : s_.fields) {
            Column c;
            // The exclusion table maps only its two labels; any other ticked label keeps position
            // 0 and writes empty cells.
            if (exclusion) {
                if (label == QLatin1String("Email Address"))
                    c.position = positionOf("EMailAddress");
                if (label == QLatin1String("Group Name")) c.position = positionOf("Group");
            } else if (label == kFullName) {
                c.fullName = true;
            } else {
                c.position = positionOf(groups::layout::CleanName(label.toStdString()));
                // Only "Date Added" gets locale date text; every other label is written as the raw
                // field text.
                c.date = label == QLatin1String("Date Added");
            }
            columns.push_back(c);
        }
        // These positions are looked up once here and reused for the Full Name of every record.
        const int title = positionOf("Title"), first = positionOf("FirstName"),
                  last = positionOf("LastName");
        auto text = [&db](int position) {
            return position ? QString::fromStdString(db.Field(position).ToText()).trimmed()
                            : QString();
        };

        // The filter list, bound to the table's fields.
        ft::CompiledFilter filter;
        ft::TableBinding binding;
        // These positions are looked up for both kinds of source but read only for the exclusion
        // list.
        const int excAddress = positionOf("EMailAddress"), excGroup = positionOf("Group");
        if (exclusion) {
            // Exclusion rules are compiled without a resolver and read values by label from a
            // NamedValuesRecord. Group rules are bound to the recipient table through the
            // binding's resolver.
            filter = ft::CompiledFilter::Compile(s_.filters);
        } else {
            binding = ft::RecipientTableBinding();
            filter = ft::CompiledFilter::Compile(s_.filters, binding.resolver);
        }
        const ft::FilterHost host =
            exclusion ? ft::FilterHost::ExclusionExport : ft::FilterHost::GroupExport;

        // An existing output is deleted only after the source table has opened and has records, so
        // any earlier failure leaves the old file untouched.
        if (out.exists() && !out.remove()) {
            engine.Close();
            observer_.Message(MessageIcon::Error, core::ErrorLine(prefix, out.errorString(), 75));
            return RunEnd::Errors;
        }
        if (!out.open(QIODevice::WriteOnly)) {
            engine.Close();
            observer_.Message(MessageIcon::Error, core::ErrorLine(prefix, out.errorString(), 75));
            return RunEnd::Errors;
        }
        csv::Writer writer(ExportCsv(s_.delimiter));
        std::string& buffer = writer.Text();
        buffer.reserve(1 << 20);
        // The buffer is cleared even after a short write. The false return then turns into an
        // exception, so the run ends in the catch below.
        auto flush = [&]() {
            if (buffer.empty()) return true;
            const bool ok =
                out.write(buffer.data(), qint64(buffer.size())) == qint64(buffer.size());
            buffer.clear();
            return ok;
        };
        if (s_.header) {
            observer_.Status(QStringLiteral("Building Header..."));
            buffer += HeaderLine(s_.fields, s_.delimiter).toStdString();
            // This is the same CRLF line end the writer's EndRow gives each data row.
            buffer += "\r\n";
        }
        const QString filterStatus = QStringLiteral("Applying filters");
        const QString buildStatus = QStringLiteral("Building Export Record");
        db.MoveFirst();
        RunEnd end = RunEnd::Completed;
        for (qint64 n = 0; n < count; ++n) {
            bool keep = true;
            if (!filter.IsEmpty()) {
                observer_.Status(filterStatus);
                ft::FilterVerdict verdict;
                if (exclusion) {
                    ft::NamedValuesRecord rec(filter);
                    // These are the label names that the exclusion filter rules refer to.
                    rec.Set(u"Email Address", text(excAddress));
                    rec.Set(u"Group Name", text(excGroup));
                    verdict = filter.Evaluate(rec);
                } else {
                    const ft::RecipientCursorRecord rec(db, *binding.columns);
                    verdict = filter.Evaluate(rec);
                }
                // A rule that fails to evaluate ends the run with a warning and Errors. Rows
                // already buffered are still flushed to the file below.
                if (verdict.Failed()) {
                    observer_.Message(MessageIcon::Warning,
                                      ft::FilterErrorMessage(host, filter, verdict));
                    end = RunEnd::Errors;
                    break;
                }
                keep = verdict.Kept();
            }
            if (keep) {
                ++counters_.exported;
                observer_.Status(buildStatus);
                for (const Column& c : columns) {
                    // Plain columns write the raw field text, untrimmed. Only Full Name and Date
                    // Added are built as QStrings first.
                    if (!c.fullName && !c.date) {
                        writer.Value(c.position ? db.Field(c.position).ToText() : std::string());
                        continue;
                    }
                    // Title, first and last name are joined by single spaces and trimmed. For
                    // example, no title with "Zoë" and "Ørsted" gives " Zoë Ørsted", which trims
                    // to "Zoë Ørsted". An empty middle part would leave a double space inside.
                    const QString value = c.fullName ? (text(title) + QLatin1Char(' ') +
                                                        text(first) + QLatin1Char(' ') + text(last))
                                                           .trimmed()
                                          : c.position ? DateText(db.Field(c.position))
                                                       : QString();
                    const QByteArray bytes = value.toUtf8();
                    writer.Value(std::string_view(bytes.constData(), size_t(bytes.size())));
                }
                writer.EndRow();
                // The flush starts once the buffer passes 1,048,576 − 8,192 = 1,040,384 bytes,
                // which keeps it within the reserved 1 MiB. A failed write throws and lands in the
                // catch.
                if (buffer.size() > (1 << 20) - 8192 && !flush())
                    throw std::runtime_error(out.errorString().toStdString());
            } else {
                ++counters_.ignored;
            }
            // Pump runs after every record, kept or ignored, with n+1 of count. A RequestStop made
            // inside it is seen on the very next line.
            observer_.Pump(counters_, n + 1, count);
            if (stop_) {
                end = RunEnd::Stopped;
                break;
            }
            // This ends the loop early if the engine reaches the end before count records.
            if (db.EOF_()) break;
            db.MoveNext();
        }
        // The last partial buffer is written here, also for stopped and filter-failed runs, so
        // their rows so far stay in the file.
        if (!flush() || !out.flush()) throw std::runtime_error(out.errorString().toStdString());
        out.close();
        engine.Close();
        return end;
    } catch (const std::exception& e) {
        // The output is closed but not removed, so whatever was already written stays on disk.
        if (out.isOpen()) out.close();
        observer_.Message(MessageIcon::Error, groups::ErrorText(prefix, e));
        return RunEnd::Errors;
    }
}

}  // namespace transfer::exporter
