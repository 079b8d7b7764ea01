// Send filters evaluated over a real group table through the record engine.
#include <gtest/gtest.h>

#include "testkit/ScratchFolder.h"

#include "groups/layout/RecipientLayout.h"
#include "transfer/RecipientFilters.h"

using namespace transfer;

TEST(TransferRecipientFilters, RulesReadGroupTableFieldsByLabel) {
    testkit::ScratchFolder dir;
    ASSERT_TRUE(dir.IsValid());
    const std::string path = dir.Path("Customers.gdb").toStdString();
    recbox::RecBox db;
    groups::layout::CreateGroupTable(db, path);
    ASSERT_TRUE(db.StartDb(path));
    struct Row {
        const char* email;
        const char* city;
        const char* web;
        const char* fax;
    };
    for (const Row& r : {Row{"ann@example.co.uk", "Leeds", "www.ann.example", ""},
                         Row{"bob@example.org", "Zürich", "", "0123"},
                         Row{"cy@example.co.uk", "", "www.cy.example", "99"}}) {
        db.AddNew();
        db.SetField("EmailAddress", recbox::Value(r.email));
        db.SetField("City", recbox::Value(r.city));
        db.SetField("WEB", recbox::Value(r.web));
        db.SetField("FAX", recbox::Value(r.fax));
    }

    const TableBinding binding = RecipientTableBinding();
    const CompiledFilter filter = CompiledFilter::Compile(
        {"Send where 'Email Address'  Ends with '.CO.UK'", "IGNORE where 'City' Equals 'BLANK'",
         "Send where 'WEB URL'  Starts with 'www.'", "IGNORE where 'FAX' Contains '9'",
         "Send where 'Full Name'  Equals ''"},
        binding.resolver);
    RecipientCursorRecord record(db, *binding.columns);

    std::vector<int> verdicts;  // the dropping rule, or -1 for a kept record
    db.MoveFirst();
    for (int i = 0; i < db.RecordCount(); ++i) {
        if (i) db.MoveNext();
        verdicts.push_back(filter.Evaluate(record).rule);
    }
    EXPECT_EQ(verdicts, (std::vector<int>{-1, 0, 1}));

    // Case-sensitive rules see the text as stored.
    const TableBinding b2 = RecipientTableBinding();
    const CompiledFilter cs =
        CompiledFilter::Compile({"Send where 'City'  Equals 'Zürich' -CS"}, b2.resolver);
    RecipientCursorRecord r2(db, *b2.columns);
    db.MoveFirst();
    db.MoveNext();
    EXPECT_TRUE(cs.Evaluate(r2).Kept());
    db.StopDb();
}
