// Searching one group for the recipients whose chosen field compares with a
// value (the engine's FindFirst and FindNext: text without regard to letter
// case or surrounding spaces), and writing every match to "Search Results.gdb"
// for the export view.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "groups/Outcome.h"

namespace groups {

inline constexpr char kSearchResultsName[] = "Search Results";
inline constexpr char kSearchResultsTable[] = "Search Results.gdb";

// folder + "Search Results.gdb"
QString SearchResultsPath(const QString& folder);

// The field chooser's labels, "Email Address" first (no "Date Added").
QStringList SearchFieldLabels();
// The comparison chooser's labels, "Equals" first.
QStringList SearchComparisonLabels();
// The engine keyword of a comparison label ("Contains" gives "HasLike");
// empty for any other label.
QString SearchComparisonKeyword(const QString& label);

struct SearchCriterion {
    QString group;
    QString fieldLabel = QStringLiteral("Email Address");
    QString comparisonLabel = QStringLiteral("Equals");
    QString value;
};

// The rows a search found, kept compactly (one byte arena), so that a million
// of them cost tens of megabytes and appending one is a copy of its bytes.
class SearchHits {
  public:
    void Clear();
    // Room for `rows` rows of `bytes` bytes in all (untouched room costs no
    // memory), so a big result is never copied while it grows.
    void Reserve(int rows, size_t bytes);
    int Count() const { return int(rows_.size()); }
    // The record number in the group's table and the three listed fields.
    int32_t Record(int row) const { return rows_[size_t(row)].record; }
    QString FirstName(int row) const { return Text(row, 0); }
    QString LastName(int row) const { return Text(row, 1); }
    QString Email(int row) const { return Text(row, 2); }
    void Append(int32_t record, std::string_view first, std::string_view last,
                std::string_view email);

  private:
    struct Row {
        int32_t record;
        uint32_t offset;
        uint16_t length[3];
    };
    QString Text(int row, int part) const;
    std::vector<Row> rows_;
    std::string bytes_;
};

enum class SearchEnd {
    Found,
    NoGroup,       // "Please select a valid group before searching." (focus the chooser)
    GroupMissing,  // "Unable to Search!! The specified Group cannot be opened."
    Empty,         // "Unable to Search!! This Group doesn't contain any recipients."
    NoMatch,       // "The specified search criteria returned no recipients."
    Failed,        // "Search: " + description + " - " + number
};

struct SearchResult {
    SearchEnd end = SearchEnd::Found;
    Outcome outcome;  // nothing for a silent search but NoGroup
};

// Called while the search runs with the number of rows found so far: once
// right after the first match and then every few thousand rows, so a window
// shows the first rows at once and keeps up with the rest.
using HitsFn = std::function<void(int count)>;

// Empties `hits` and fills it with every record of the group that matches, in
// file order (a group whose last record matches lists it once). `silent`
// leaves out the messages of a missing group, an empty group, no match and an
// error (the view repeating its search after an action). The table is closed
// again on every path.
SearchResult RunSearch(const QString& folder, const SearchCriterion& criterion, SearchHits& hits,
                       bool silent = false, const HitsFn& onHits = {});

// The results frame's caption after a search: "Search returned N
// recipient(s)" when it found something, "Search returned N recipients"
// otherwise.
QString SearchCaption(int count, bool found);

// Export: replaces "Search Results.gdb" by a new table with the recipient
// fields holding every record of the group that matches (all twenty-one
// fields). Errors: "SearchExport: " + description + " - " + number; the file is
// then removed.
Outcome WriteSearchResults(const QString& folder, const SearchCriterion& criterion);

// Removes "Search Results.gdb" (when the export view has closed).
void RemoveSearchResults(const QString& folder);

}  // namespace groups
