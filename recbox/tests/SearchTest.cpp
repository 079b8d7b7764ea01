// FindFirst, FindNext and FindPrevious over every comparison keyword.
#include "EngineFixture.h"

namespace recbox::testing {
namespace {

class RecBoxSearchTest : public RecBoxEngineTest {
  protected:
    void SetUp() override {
        path = MakeTable({{"Adams", 30, OleDate::FromCivil(2024, 3, 1, 9)},
                          {" baker ", 25, OleDate::FromCivil(2024, 3, 2)},
                          {"Carter", 41, OleDate::FromCivil(2024, 3, 3)},
                          {"bakersfield", 25, OleDate::FromCivil(2024, 3, 4)},
                          {"Ölmann", 52, OleDate::FromCivil(2024, 3, 5)}});
        rb.StartDb(path);
    }

    // Every record number that matches, by FindFirst then FindNext.
    std::vector<int> All(const std::string& field, const std::string& comparison,
                         const Value& value) {
        std::vector<int> out;
        for (bool found = rb.FindFirst(field, comparison, value); found; found = rb.FindNext())
            out.push_back(rb.Record());
        return out;
    }

    std::string path;
    RecBox rb;
};

using V = std::vector<int>;

TEST_F(RecBoxSearchTest, EveryComparisonKeyword) {
    struct Case {
        const char* field;
        const char* comparison;
        Value value;
        V expected;
    } cases[] = {
        {"Name", "=", "BAKER", {1}},
        {"Name", " = ", " baker", {1}},
        {"Name", "<>", "baker", {0, 2, 3, 4}},
        {"Name", "><", "baker", {0, 2, 3, 4}},
        {"Name", "<", "BAKER", {0}},
        {"Name", ">", "bakerz", {2, 4}},
        {"Name", "<=", "baker", {0, 1}},
        {"Name", "=<", "baker", {0, 1}},
        {"Name", ">=", "Carter", {2, 4}},
        {"Name", "=>", "Carter", {2, 4}},
        {"Name", "haslike", "KER", {1, 3}},
        {"Name", "HAS", "", {0, 1, 2, 3, 4}},
        {"Name", "HAS", "ölm", {4}},  // non-ASCII letters compare without case too
        {"Name", "STARTSLIKE", "bak", {1, 3}},
        {"Name", "STARTS", "", {0, 1, 2, 3, 4}},
        {"Name", "ENDSLIKE", "ER", {1, 2}},
        {"Name", "ENDS", "", {0, 1, 2, 3, 4}},
        {"Name", "STARTGREATER", "BAKER", {2, 4}},
        {"Name", "STARTG", "A", {1, 2, 3, 4}},
        {"Name", "STARTLESS", "B", {0}},
        {"Name", "STARTL", "BAKERSFIELDX", {0, 1, 3}},
        {"Name", "ENDGREATER", "ELD", {1, 2}},
        {"Name", "ENDG", "S", {}},
        {"Name", "ENDLESS", "MT", {0, 1, 2, 3}},
        {"Name", "ENDL", "N", {3}},
        {"Age", "=", "25", {1, 3}},
        {"Age", "=", 25.4, {1, 3}},  // converted to the field's kind first
        {"Age", "<", int32_t{30}, {1, 3}},
        {"Age", ">=", "41", {2, 4}},
        {"Age", "<>", "25", {0, 2, 4}},
        {"Age", "STARTS", "4", {2}},
        {"Age", "HAS", "2", {1, 3, 4}},
        {"Added", "=", OleDate::FromCivil(2024, 3, 1, 9), {0}},
        {"Added", "=", "2024-03-01", {}},  // dates compare by value, time included
        {"Added", ">", "2024-03-03", {3, 4}},
        {"Added", "<=", "2024-03-02", {0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(All(c.field, c.comparison, c.value), c.expected)
            << c.field << " " << c.comparison << " " << c.value.ToText();
    }
}

TEST_F(RecBoxSearchTest, CursorAfterSearches) {
    rb.SetRecord(2);
    EXPECT_FALSE(rb.FindFirst("Name", "=", "nobody"));
    EXPECT_TRUE(rb.NoMatch());
    EXPECT_EQ(rb.Record(), 2);
    EXPECT_FALSE(rb.BOF());
    EXPECT_FALSE(rb.EOF_());

    // FindNext from the last record finds nothing, even though it matches.
    EXPECT_TRUE(rb.FindFirst("Name", "HAS", "mann"));
    EXPECT_EQ(rb.Record(), 4);
    EXPECT_TRUE(rb.EOF_());
    EXPECT_FALSE(rb.FindNext());
    EXPECT_TRUE(rb.NoMatch());
    EXPECT_EQ(rb.Record(), 4);

    // FindPrevious walks back with the saved search.
    EXPECT_TRUE(rb.FindFirst("Name", "STARTS", "BAKER"));
    rb.MoveLast();
    EXPECT_TRUE(rb.FindPrevious());
    EXPECT_EQ(rb.Record(), 3);
    EXPECT_TRUE(rb.FindPrevious());
    EXPECT_EQ(rb.Record(), 1);
    EXPECT_FALSE(rb.FindPrevious());
    EXPECT_EQ(rb.Record(), 1);
    rb.MoveFirst();
    EXPECT_FALSE(rb.FindPrevious());
    EXPECT_TRUE(rb.NoMatch());
}

TEST_F(RecBoxSearchTest, DeletedRecordsAreFoundLikeLiveOnes) {
    rb.SetRecord(2);
    rb.Delete();
    rb.MoveFirst();
    EXPECT_TRUE(rb.FindFirst("Name", "=", "carter"));
    EXPECT_EQ(rb.Record(), 2);
    EXPECT_TRUE(rb.Deleted());
    EXPECT_FALSE(rb.NoMatch());
}

}  // namespace
}  // namespace recbox::testing
