// A temporary program folder with group tables to export, and Python's csv
// module as the independent reader of what an export wrote.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "groups/layout/RecipientLayout.h"
#include "recbox/RecBox.h"
#include "testkit/ScratchFolder.h"

namespace transfer::exporter::testing {

using Fields = std::map<std::string, std::string>;  // table field name -> value

struct Folder {
    testkit::ScratchFolder dir;
    QString Path() const { return dir.Folder(); }
    QString File(const QString& name) const { return Path() + name; }
    std::string Table(const QString& group) const {
        return QFile::encodeName(File(group + QStringLiteral(".gdb"))).toStdString();
    }

    // A group table holding these records in order; DateAdded is 2024-03-05.
    void MakeGroup(const QString& group, const std::vector<Fields>& records) const {
        recbox::RecBox db;
        groups::layout::CreateGroupTable(db, Table(group));
        db.StartDb(Table(group));
        for (const Fields& r : records) {
            db.AddNew();
            for (const auto& [name, value] : r) db.SetField(name, value);
            db.SetField("DateAdded", recbox::OleDate::FromCivil(2024, 3, 5));
        }
        db.StopDb();
    }
    // Two groups in the catalogue: "Friends" (bo@x.com, al@x.com with names) and
    // "Work" (w@x.com).
    void MakeFriendsAndWork() const {
        MakeGroup(QStringLiteral("Friends"),
                  {{{"EmailAddress", "bo@x.com"}, {"FirstName", "Bo"}, {"LastName", "Berg, Jr"}},
                   {{"EmailAddress", "al@x.com"}, {"FirstName", "Al"}, {"LastName", "Ames"}}});
        MakeGroup(QStringLiteral("Work"), {{{"EmailAddress", "w@x.com"}}});
        QFile cat(File(QStringLiteral("groups.lst")));
        if (cat.open(QIODevice::WriteOnly)) cat.write("Friends.gdb\r\nWork.gdb\r\n");
    }
    std::vector<std::string> Column(const QString& group, const std::string& field) const {
        recbox::RecBox db;
        db.StartDb(Table(group));
        std::vector<std::string> out;
        for (int r = 0; r < db.RecordCount(); ++r) {
            db.SetRecord(r);
            out.push_back(db.Field(field).ToText());
        }
        db.StopDb();
        return out;
    }
    QByteArray Read(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The rows Python's csv module reads from a file with this delimiter.
inline std::vector<QStringList> ReadCsv(const QString& path, char delimiter) {
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv,json,sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n"),
             path, QString(QLatin1Char(delimiter))});
    p.waitForFinished(30000);
    std::vector<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& c : row.toArray()) cells << c.toString();
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace transfer::exporter::testing
