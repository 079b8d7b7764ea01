// A temporary program folder with helpers to write input files and read the
// review file back.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"
#include "testkit/ScratchFolder.h"

namespace transfer::importer::testing {

struct TestFolder {
    testkit::ScratchFolder dir;
    QString Path() const { return dir.Folder(); }
    QString File(const QString& name) const { return Path() + name; }

    QString Write(const QString& name, const QByteArray& bytes) const {
        QFile f(File(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return File(name);
    }
    QByteArray Read(const QString& name) const {
        QFile f(File(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // A group table with the recipient fields; optional addresses already in it.
    void MakeGroup(const QString& group, const QStringList& addresses = {}) const {
        recbox::RecBox db;
        const std::string p = QFile::encodeName(File(group + QStringLiteral(".gdb"))).toStdString();
        groups::layout::CreateGroupTable(db, p);
        if (addresses.isEmpty()) return;
        db.StartDb(p);
        for (const QString& a : addresses) {
            db.AddNew();
            db.SetField("EmailAddress", a.toStdString());
        }
        db.StopDb();
    }
    // Every record of a group: field name -> value, for the given fields.
    std::vector<std::vector<std::string>> Records(const QString& group,
                                                  const std::vector<std::string>& fields) const {
        recbox::RecBox db;
        db.StartDb(QFile::encodeName(File(group + QStringLiteral(".gdb"))).toStdString());
        std::vector<std::vector<std::string>> out;
        for (int r = 0; r < db.RecordCount(); ++r) {
            db.SetRecord(r);
            std::vector<std::string> row;
            for (const std::string& f : fields) row.push_back(db.Field(f).ToText());
            out.push_back(row);
        }
        db.StopDb();
        return out;
    }
};

}  // namespace transfer::importer::testing
