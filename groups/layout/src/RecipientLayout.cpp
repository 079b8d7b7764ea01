#include "groups/layout/RecipientLayout.h"

#include "recbox/RecBox.h"

namespace groups::layout {

const std::vector<RecipientField>& RecipientFields() {
    static const std::vector<RecipientField> fields = {
        {"Title", recbox::kText, 10, "Salutation:"},
        {"FirstName", recbox::kText, 30, "First Name:"},
        {"LastName", recbox::kText, 30, "Last Name:"},
        {"EmailAddress", recbox::kText, 75, "Email Address:"},
        {"Initial", recbox::kText, 10, "Initial:"},
        {"Address1", recbox::kText, 30, "Address 1:"},
        {"Address2", recbox::kText, 30, "Address 2:"},
        {"City", recbox::kText, 30, "City:"},
        {"State", recbox::kText, 30, "State/County:"},
        {"Zip", recbox::kText, 15, "ZIP/Post Code:"},
        {"Country", recbox::kText, 30, "Country:"},
        {"Company", recbox::kText, 50, "Company:"},
        {"JobTitle", recbox::kText, 50, "Job Title:"},
        {"WEB", recbox::kText, 75, "WEB URL:"},
        {"Telephone", recbox::kText, 25, "Telephone:"},
        {"FAX", recbox::kText, 25, "FAX:"},
        {"Field1", recbox::kText, 50, "Field 1:"},
        {"Field2", recbox::kText, 50, "Field 2:"},
        {"Field3", recbox::kText, 50, "Field 3:"},
        {"Field4", recbox::kText, 50, "Field 4:"},
        {"DateAdded", recbox::kDate, 8, ""},
    };
    return fields;
}

const std::vector<FieldLabel>& FieldLabels() {
    static const std::vector<FieldLabel> labels = {
        {"Email Address", "EMailAddress"},
        {"Salutation / Title", "Title"},
        {"First Name", "FirstName"},
        {"Initial", "Initial"},
        {"Last Name", "LastName"},
        {"Address1", "Address1"},
        {"Address2", "Address2"},
        {"City", "City"},
        {"State / County", "State"},
        {"Zip / Post Code", "Zip"},
        {"Country", "Country"},
        {"Company Name", "Company"},
        {"Job Title", "JobTitle"},
        {"WEB URL", "Web"},
        {"Telephone", "Telephone"},
        {"FAX", "Fax"},
        {"Additional Field 1", "Field1"},
        {"Additional Field 2", "Field2"},
        {"Additional Field 3", "Field3"},
        {"Additional Field 4", "Field4"},
        {"Date Added", "DateAdded"},
        {"Group Name", "Group"},
    };
    return labels;
}

std::string CleanName(std::string_view label) {
    for (const FieldLabel& l : FieldLabels()) {
        if (label == l.label) return l.field;
    }
    return {};
}

void CreateGroupTable(recbox::RecBox& db, const std::string& path) {
    db.StartCreate();
    for (const RecipientField& f : RecipientFields()) db.AddField(f.name, f.type, f.width);
    db.CreateDb(path);
}

}  // namespace groups::layout
