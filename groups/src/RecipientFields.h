// The recipient fields as this library uses them, taken from the shared
// recipient layout.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace recbox {
class RecBox;
}

namespace groups::detail {

struct FieldSpec {
    std::string name;
    int16_t type = 0;
    int16_t width = 0;
};

// The 21 recipient fields in table order, DateAdded last.
const std::vector<FieldSpec>& RecipientFieldSpecs();

// StartCreate, AddField for every recipient field, CreateDb(path).
void CreateRecipientTable(recbox::RecBox& db, const std::string& path);

}  // namespace groups::detail
