#include "RecipientFields.h"

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"

namespace groups::detail {

const std::vector<FieldSpec>& RecipientFieldSpecs() {
    static const std::vector<FieldSpec> specs = [] {
        std::vector<FieldSpec> out;
        for (const layout::RecipientField& f : layout::RecipientFields()) {
            out.push_back({f.name, f.type, f.width});
        }
        return out;
    }();
    return specs;
}

void CreateRecipientTable(recbox::RecBox& db, const std::string& path) {
    layout::CreateGroupTable(db, path);
}

}  // namespace groups::detail
