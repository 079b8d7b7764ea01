// A temp folder with a small table of people for engine tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "recbox/RecBox.h"

namespace recbox::testing {

// The error number a call raises (0 when it raises none).
inline int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RecBoxError& e) {
        EXPECT_EQ(e.Source(), "RecBox");
        EXPECT_FALSE(e.Description().empty()) << e.Number();
        return e.Number();
    }
    return 0;
}

struct Person {
    std::string name;
    int32_t age;
    OleDate added;
};

class RecBoxEngineTest : public ::testing::Test {
  protected:
    // Creates a table with Name (text 20), Age (long) and Added (date) holding
    // these rows in order.
    std::string MakeTable(const std::vector<Person>& rows, const std::string& file = "t.gdb") {
        const std::string path = dir.File(file);
        RecBox rb;
        rb.StartCreate();
        rb.AddField("Name", kText, 20);
        rb.AddField("Age", kLong);
        rb.AddField("Added", kDate);
        rb.CreateDb(path);
        rb.StartDb(path);
        for (const Person& p : rows) {
            rb.AddNew();
            rb.SetField("Name", p.name);
            rb.SetField("Age", p.age);
            rb.SetField("Added", p.added);
        }
        rb.StopDb();
        return path;
    }

    // The Name of every record in file order.
    static std::vector<std::string> Names(const std::string& path) {
        RecBox rb;
        rb.StartDb(path);
        std::vector<std::string> out;
        for (int32_t i = 0; i < rb.RecordCount(); ++i) {
            rb.SetRecord(i);
            out.push_back(rb.Field("Name").ToText());
        }
        return out;
    }

    TempDir dir;
};

}  // namespace recbox::testing
