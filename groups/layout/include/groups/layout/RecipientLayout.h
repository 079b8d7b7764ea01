// The recipient record every group table shares: its 21 fields in table
// order, the labels under which the user picks a field, and CleanName, which
// turns such a label into the field name. No Qt; only the record engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recbox {
class RecBox;
}

namespace groups::layout {

// One field of the recipient record.
struct RecipientField {
    const char* name;         // field name as created ("EmailAddress")
    int16_t type;             // record engine type code (0 text, 6 date)
    int16_t width;            // width in bytes
    const char* dialogLabel;  // label in the recipient dialog ("" when not shown)
};

// The 21 fields in table order (after the engine's deletion flag), DateAdded
// last.
const std::vector<RecipientField>& RecipientFields();

// With the deletion flag: the record and header length of a group table.
inline constexpr int kRecipientRecordLength = 754;
inline constexpr int kGroupHeaderLength = 1248;

// A label of the field pickers (search, sort, export) and its field name.
struct FieldLabel {
    const char* label;  // "Email Address"
    const char* field;  // "EMailAddress"
};

// Every label in the order the pickers list them, "Group Name" last.
const std::vector<FieldLabel>& FieldLabels();

// The field name of a label, compared exactly; "" for any other label.
std::string CleanName(std::string_view label);

// Creates an empty group table at path with the recipient fields
// (StartCreate, AddField for each field, CreateDb). The table is not opened.
// Throws recbox::RecBoxError (58 when the file exists, 55 while db has a
// table open).
void CreateGroupTable(recbox::RecBox& db, const std::string& path);

}  // namespace groups::layout
