// sendrun-makegroup FOLDER GROUP COUNT [DOMAIN]: writes the group table
// FOLDER/GROUP.gdb with COUNT recipients "r000001@DOMAIN" ... (first name
// "First<n>", last name "Last<n>", city "Leeds" for odd n and "York" for even
// n, added on 2026-01-01 plus n mod 28 days). Used by the kill test and the
// benchmark to make large groups quickly.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: sendrun-makegroup FOLDER GROUP COUNT [DOMAIN]\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/" + argv[2] + ".gdb";
    const long count = std::strtol(argv[3], nullptr, 10);
    const std::string domain = argc > 4 ? argv[4] : "example.test";
    try {
        recbox::RecBox db;
        groups::layout::CreateGroupTable(db, path);
        db.StartDb(path);
        char email[128];
        for (long n = 1; n <= count; ++n) {
            std::snprintf(email, sizeof email, "r%06ld@%s", n, domain.c_str());
            db.AddNew();
            db.SetField("EmailAddress", recbox::Value(email));
            db.SetField("FirstName", recbox::Value("First" + std::to_string(n)));
            db.SetField("LastName", recbox::Value("Last" + std::to_string(n)));
            db.SetField("City", recbox::Value(n % 2 ? "Leeds" : "York"));
            db.SetField("DateAdded",
                        recbox::Value(recbox::OleDate::FromCivil(2026, 1, 1 + int(n % 28))));
        }
        db.StopDb();
    } catch (const recbox::RecBoxError& e) {
        std::fprintf(stderr, "sendrun-makegroup: %s (%d)\n", e.Description().c_str(), e.Number());
        return 1;
    }
    return 0;
}
