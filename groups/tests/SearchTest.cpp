// Searching a group, the search results table for the export, and the
// reserved name "Search Results".
#include "Fixture.h"
#include "groups/GroupNames.h"
#include "groups/Search.h"

namespace groups::testing {
namespace {

class Search : public DataFolder {
  protected:
    // Recipients with these last names and addresses, in order.
    void AddPeople(const QString& group, const QList<std::pair<QString, QString>>& people) const {
        recbox::RecBox db;
        db.StartDb(EnginePath(TablePath(dir(), group)));
        for (const auto& [last, email] : people) {
            db.AddNew();
            db.SetField("LastName", last.toStdString());
            db.SetField("EmailAddress", email.toStdString());
            db.SetField("City", "Leeds");
            db.SetField("DateAdded", recbox::OleDate::FromCivil(2024, 5, 6));
        }
        db.StopDb();
    }
    static QStringList Emails(const SearchHits& hits) {
        QStringList out;
        for (int i = 0; i < hits.Count(); ++i) out << hits.Email(i);
        return out;
    }
};

TEST_F(Search, EveryComparisonFindsItsRecordsInFileOrder) {
    MakeGroup("Club");
    AddPeople("Club", {{"Smithson", "a@x.com"},
                       {"SMITH", "Ann.Lee@Example.com "},
                       {"Jones", "c@x.com"},
                       {"Goldsmith", "d@y.org"}});
    EXPECT_EQ(SearchComparisonLabels(),
              (QStringList{"Equals", "Contains", "Starts with", "Ends with"}));
    EXPECT_EQ(SearchFieldLabels().size(), 20);
    EXPECT_EQ(SearchFieldLabels().first(), "Email Address");
    EXPECT_EQ(SearchFieldLabels().last(), "Additional Field 4");
    struct Case {
        QString field, comparison, value;
        QStringList found;
    };
    const Case cases[] = {
        {"Last Name", "Contains", "smith", {"a@x.com", "Ann.Lee@Example.com", "d@y.org"}},
        {"Email Address", "Equals", "  ANN.LEE@EXAMPLE.COM", {"Ann.Lee@Example.com"}},
        {"Email Address", "Contains", "", {"a@x.com", "Ann.Lee@Example.com", "c@x.com", "d@y.org"}},
        {"Last Name", "Starts with", "SMITH", {"a@x.com", "Ann.Lee@Example.com"}},
        {"Email Address", "Ends with", ".org", {"d@y.org"}},  // the last record, listed once
        {"City", "Equals", "leeds", {"a@x.com", "Ann.Lee@Example.com", "c@x.com", "d@y.org"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.field + " " + c.comparison + " " + c.value).toStdString());
        SearchHits hits;
        QList<int> reported;
        const SearchResult r = RunSearch(dir(), {"Club", c.field, c.comparison, c.value}, hits,
                                         false, [&](int n) { reported << n; });
        EXPECT_EQ(r.end, SearchEnd::Found);
        EXPECT_TRUE(r.outcome.messages.isEmpty());
        EXPECT_EQ(Emails(hits), c.found);
        ASSERT_FALSE(reported.isEmpty());
        EXPECT_EQ(reported.first(), 1);  // the first row is handed over at once
        EXPECT_EQ(reported.last(), c.found.size());
    }
    SearchHits hits;
    RunSearch(dir(), {"Club", "Last Name", "Contains", "smith"}, hits);
    EXPECT_EQ(hits.LastName(2), "Goldsmith");
    EXPECT_EQ(hits.Record(2), 3);
    EXPECT_EQ(SearchCaption(3, true), "Search returned 3 recipient(s)");
}

TEST_F(Search, FailuresSayWhyUnlessTheSearchIsRepeatedSilently) {
    MakeGroup("Empty");
    MakeGroup("Club");
    AddPeople("Club", {{"Lee", "a@x.com"}});
    struct Case {
        QString group;
        SearchEnd end;
        MessageKind kind;
        QString text;
    };
    const Case cases[] = {
        {"", SearchEnd::NoGroup, MessageKind::Error,
         "Please select a valid group before searching."},
        {"Gone", SearchEnd::GroupMissing, MessageKind::Error,
         "Unable to Search!! The specified Group cannot be opened."},
        {"Empty", SearchEnd::Empty, MessageKind::Error,
         "Unable to Search!! This Group doesn't contain any recipients."},
        {"Club", SearchEnd::NoMatch, MessageKind::Warning,
         "The specified search criteria returned no recipients."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group.toStdString());
        SearchHits hits;
        hits.Append(7, "old", "row", "o@x.com");
        SearchResult r = RunSearch(dir(), {c.group, "Last Name", "Equals", "Nobody"}, hits);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(hits.Count(), 0);
        ASSERT_EQ(r.outcome.messages.size(), 1);
        EXPECT_EQ(r.outcome.messages[0].kind, c.kind);
        EXPECT_EQ(r.outcome.messages[0].text, c.text);
        r = RunSearch(dir(), {c.group, "Last Name", "Equals", "Nobody"}, hits, true);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.outcome.messages.size(), c.end == SearchEnd::NoGroup ? 1 : 0);
    }
    EXPECT_EQ(SearchCaption(0, false), "Search returned 0 recipients");
}

TEST_F(Search, ExportWritesEveryMatchWithAllFieldsAndIsRemovedAfterwards) {
    MakeGroup("Club");
    AddPeople("Club", {{"Smith", "a@x.com"}, {"Jones", "b@x.com"}, {"Goldsmith", "c@x.com"}});
    Write("Search Results.gdb", "stale bytes, not even a table");
    ASSERT_TRUE(WriteSearchResults(dir(), {"Club", "Last Name", "Contains", "smith"}).ok);
    recbox::RecBox db;
    db.StartDb(EnginePath(SearchResultsPath(dir())));
    ASSERT_EQ(db.RecordCount(), 2);
    EXPECT_EQ(db.FieldCount(), 22);
    db.SetRecord(1);
    EXPECT_EQ(db.Field("EmailAddress").ToText(), "c@x.com");
    EXPECT_EQ(db.Field("City").ToText(), "Leeds");
    EXPECT_EQ(db.Field("DateAdded"), recbox::Value(recbox::OleDate::FromCivil(2024, 5, 6)));
    db.StopDb();
    RemoveSearchResults(dir());
    EXPECT_FALSE(Exists("Search Results.gdb"));

    // A group that can't be read leaves no results file behind.
    const Outcome failed = WriteSearchResults(dir(), {"Gone", "Last Name", "Contains", ""});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.messages[0].text.startsWith("SearchExport: "));
    EXPECT_FALSE(Exists("Search Results.gdb"));
}

TEST_F(Search, SearchResultsIsNoGroupNameInAnyLetterCase) {
    for (const QString name : {"Search Results", "search results", "SEARCH RESULTS"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(IsReservedGroupName(name));
        EXPECT_FALSE(IsTargetGroupName(name));
        const auto refused = CheckGroupInput(dir(), GroupDialogMode::Add, {name, {}});
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->text, "Sorry but this Group name cannot be used.");
    }
    EXPECT_FALSE(CheckGroupInput(dir(), GroupDialogMode::Add, {"Search Results 2", {}}));
}

}  // namespace
}  // namespace groups::testing
