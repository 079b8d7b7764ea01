#include "RecipientFields.h"

#include "recbox/RecBox.h"

#if __has_include("RecipientLayout.h")
#define GROUPS_HAVE_LAYOUT 1
#include "RecipientLayout.h"
#endif

namespace groups::detail {

const std::vector<FieldSpec>& RecipientFieldSpecs() {
    static const std::vector<FieldSpec> specs = [] {
        std::vector<FieldSpec> out;
        // Interim copy of the shared recipient layout (groups/layout), used
        // until that library is built in this tree.
        const struct {
            const char* name;
            int16_t width;
        } kFields[] = {{"Title", 10},    {"FirstName", 30}, {"LastName", 30},  {"EmailAddress", 75},
                       {"Initial", 10},  {"Address1", 30},  {"Address2", 30},  {"City", 30},
                       {"State", 30},    {"Zip", 15},       {"Country", 30},   {"Company", 50},
                       {"JobTitle", 50}, {"WEB", 75},       {"Telephone", 25}, {"FAX", 25},
                       {"Field1", 50},   {"Field2", 50},    {"Field3", 50},    {"Field4", 50}};
        for (const auto& f : kFields) out.push_back({f.name, recbox::kText, f.width});
        out.push_back({"DateAdded", recbox::kDate, 8});
        return out;
    }();
    return specs;
}

void CreateRecipientTable(recbox::RecBox& db, const std::string& path) {
    db.StartCreate();
    for (const FieldSpec& f : RecipientFieldSpecs()) db.AddField(f.name, f.type, f.width);
    db.CreateDb(path);
}

}  // namespace groups::detail
