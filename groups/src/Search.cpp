#include "groups/Search.h"

#include <utility>

#include "groups/Files.h"
#include "groups/GroupNames.h"
#include "groups/OpenTable.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

// The position (counted from 1) of a field of the open table, by name in any
// letter case.
int PositionOf(const recbox::RecBox& db, std::string_view name) {
    const std::string upper = db.FieldName(name);  // error 93 when it is missing
    const auto& fields = db.Fields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Name == upper) return int(i) + 1;
    return 0;
}

const std::pair<const char*, const char*> kComparisons[] = {
    {"Equals", "="},
    {"Contains", "HasLike"},
    {"Starts with", "StartsLike"},
    {"Ends with", "EndsLike"},
};

}  // namespace

QString SearchResultsPath(const QString& folder) {
    return FolderWithSlash(folder) + QLatin1String(kSearchResultsTable);
}

QStringList SearchFieldLabels() {
    QStringList out;
    for (const auto& f : layout::FieldLabels()) {
        const QString label = QString::fromLatin1(f.label);
        if (label == QLatin1String("Date Added")) break;
        out << label;
    }
    return out;
}

QStringList SearchComparisonLabels() {
    QStringList out;
    for (const auto& [label, keyword] : kComparisons) out << QString::fromLatin1(label);
    return out;
}

QString SearchComparisonKeyword(const QString& label) {
    for (const auto& [l, keyword] : kComparisons)
        if (label == QLatin1String(l)) return QString::fromLatin1(keyword);
    return {};
}

void SearchHits::Clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    bytes_.clear();
    bytes_.shrink_to_fit();
}

void SearchHits::Reserve(int rows, size_t bytes) {
    rows_.reserve(size_t(rows));
    bytes_.reserve(bytes);
}

void SearchHits::Append(int32_t record, std::string_view first, std::string_view last,
                        std::string_view email) {
    Row row{record,
            uint32_t(bytes_.size()),
            {uint16_t(first.size()), uint16_t(last.size()), uint16_t(email.size())}};
    bytes_.append(first).append(last).append(email);
    rows_.push_back(row);
}

QString SearchHits::Text(int row, int part) const {
    const Row& r = rows_[size_t(row)];
    size_t at = r.offset;
    for (int i = 0; i < part; ++i) at += r.length[i];
    return QString::fromUtf8(bytes_.data() + at, qsizetype(r.length[part]));
}

QString SearchCaption(int count, bool found) {
    return QStringLiteral("Search returned ") + QString::number(count) +
           (found ? QStringLiteral(" recipient(s)") : QStringLiteral(" recipients"));
}

SearchResult RunSearch(const QString& folder, const SearchCriterion& c, SearchHits& hits,
                       bool silent, const HitsFn& onHits) {
    SearchResult out;
    hits.Clear();
    auto end = [&](SearchEnd e, MessageKind kind, const QString& text) {
        out.end = e;
        out.outcome.ok = false;
        if (!silent) out.outcome.messages.push_back({kind, text, Focus::None});
        return out;
    };
    if (c.group.isEmpty() || !IsSafeGroupFileName(c.group)) {
        out.end = SearchEnd::NoGroup;
        out.outcome.ok = false;
        out.outcome.messages.push_back(
            {MessageKind::Error, QStringLiteral("Please select a valid group before searching."),
             Focus::GroupName});
        return out;
    }
    const QString path = TablePath(folder, c.group);
    if (!IsFile(path)) {
        return end(SearchEnd::GroupMissing, MessageKind::Error,
                   QStringLiteral("Unable to Search!! The specified Group cannot be opened."));
    }
    try {
        OpenTable table(EnginePath(path));
        recbox::RecBox& db = *table;
        if (db.RecordCount() == 0) {
            return end(
                SearchEnd::Empty, MessageKind::Error,
                QStringLiteral("Unable to Search!! This Group doesn't contain any recipients."));
        }
        const int first = PositionOf(db, "FirstName");
        const int last = PositionOf(db, "LastName");
        const int email = PositionOf(db, "EmailAddress");
        const std::string field = layout::CleanName(c.fieldLabel.toStdString());
        const std::string keyword = SearchComparisonKeyword(c.comparisonLabel).toStdString();
        bool found = db.FindFirst(field, keyword, c.value.toStdString());
        if (found) hits.Reserve(db.RecordCount(), size_t(db.RecordCount()) * 48);
        if (!found) {
            return end(SearchEnd::NoMatch, MessageKind::Warning,
                       QStringLiteral("The specified search criteria returned no recipients."));
        }
        while (found) {
            hits.Append(db.Record(), db.Text(first), db.Text(last), db.Text(email));
            const int n = hits.Count();
            if (onHits && (n == 1 || n % 2048 == 0)) onHits(n);
            if (db.EOF_()) break;
            found = db.FindNext();
        }
        table.Close();
        if (onHits) onHits(hits.Count());
    } catch (const std::exception& e) {
        return end(SearchEnd::Failed, MessageKind::Error, ErrorText(QStringLiteral("Search: "), e));
    }
    return out;
}

Outcome WriteSearchResults(const QString& folder, const SearchCriterion& c) {
    Outcome out;
    const QString target = SearchResultsPath(folder);
    try {
        if (auto error = RemoveFile(target)) {
            out.Fail(ErrorText(QStringLiteral("SearchExport: "), *error));
            return out;
        }
        OpenTable resultsTable;
        resultsTable.Create(EnginePath(target), layout::CreateGroupTable, recbox::Access::Write);
        OpenTable sourceTable(EnginePath(TablePath(folder, c.group)));
        recbox::RecBox& results = *resultsTable;
        recbox::RecBox& source = *sourceTable;
        // Each field of the results from the source field of the same name.
        std::vector<std::pair<int, int>> copy;  // (results position, source position)
        for (const auto& f : layout::RecipientFields()) {
            const int to = PositionOf(results, f.name);
            const int from = PositionOf(source, f.name);
            copy.emplace_back(to, from);
        }
        if (source.RecordCount() > 0) {
            const std::string field = layout::CleanName(c.fieldLabel.toStdString());
            const std::string keyword = SearchComparisonKeyword(c.comparisonLabel).toStdString();
            for (bool found = source.FindFirst(field, keyword, c.value.toStdString()); found;) {
                results.AddNew();
                for (const auto& [to, from] : copy) results.SetField(to, source.Field(from));
                if (source.EOF_()) break;
                found = source.FindNext();
            }
        }
        sourceTable.Close();
        resultsTable.Close();
    } catch (const std::exception& e) {
        RemoveFile(target);
        out.Fail(ErrorText(QStringLiteral("SearchExport: "), e));
    }
    return out;
}

void RemoveSearchResults(const QString& folder) {
    RemoveFile(SearchResultsPath(folder));
}

}  // namespace groups
