// Test helper: a group table of numbered recipients r1@example.test, r2@...
// with first names First1, First2, ...
#pragma once

#include <QString>
#include <string>

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"

// Creates FOLDER/NAME.gdb holding COUNT live recipients.
inline void MakeNumberedGroup(const QString& folder, const QString& name, int count) {
    recbox::RecBox db;
    const std::string path = (folder + name + QStringLiteral(".gdb")).toStdString();
    groups::layout::CreateGroupTable(db, path);
    db.StartDb(path);
    for (int n = 1; n <= count; ++n) {
        db.AddNew();
        db.SetField("EmailAddress", recbox::Value("r" + std::to_string(n) + "@example.test"));
        db.SetField("FirstName", recbox::Value("First" + std::to_string(n)));
    }
    db.StopDb();
}
