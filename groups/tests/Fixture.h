// A temporary data folder and small helpers shared by the group tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QStringList>

#include "groups/Catalogue.h"
#include "groups/Exclusion.h"
#include "groups/Files.h"
#include "groups/GroupManager.h"
#include "groups/Recipients.h"
#include "recbox/RecBox.h"
#include "testkit/TempFolder.h"

namespace groups::testing {

inline const QDate kToday{2026, 12, 13};

class DataFolder : public testkit::TempFolder {
  protected:
    // The folder with its trailing "/", as the group functions take it.
    QString dir() const { return Folder(); }

    QByteArray Read(const QString& name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Write(const QString& name, const QByteArray& bytes) const {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    bool Exists(const QString& name) const { return QFile::exists(Path(name)); }

    // The catalogue from lines (CR LF after each).
    void WriteCatalogue(const QStringList& lines) const {
        QByteArray bytes;
        for (const QString& l : lines) bytes += l.toUtf8() + "\r\n";
        Write("groups.lst", bytes);
    }

    // Creates a group through the dialog's logic and the catalogue rewrite.
    void MakeGroup(const QString& name) const {
        GroupChange c = AcceptGroup(dir(), GroupDialogMode::Add, {name, {}}, {}, kToday);
        ASSERT_TRUE(c.outcome.ok) << c.outcome.Texts().join('|').toStdString();
        Outcome o = UpdateGroupList(dir(), CatalogueGroups(dir()), {}, c.newPath);
        ASSERT_TRUE(o.ok);
    }

    // The search tests' groups: "Club" with five recipients (last names
    // Smithson, SMITH, Jones, Goldsmith, Brown at a@ .. e@x.com), "Other" and
    // "Empty" without any.
    void MakeSearchGroups() const {
        MakeGroup("Club");
        MakeGroup("Other");
        MakeGroup("Empty");
        recbox::RecBox db;
        db.StartDb(EnginePath(TablePath(dir(), "Club")));
        const char* people[][2] = {{"Smithson", "a@x.com"},
                                   {"SMITH", "b@x.com"},
                                   {"Jones", "c@x.com"},
                                   {"Goldsmith", "d@x.com"},
                                   {"Brown", "e@x.com"}};
        for (const auto& [last, email] : people) {
            db.AddNew();
            db.SetField("LastName", last);
            db.SetField("EmailAddress", email);
        }
        db.StopDb();
    }

    // Adds recipients with these addresses (first name "F<i>").
    void AddRecipients(const QString& group, const QStringList& emails) const {
        recbox::RecBox db;
        db.StartDb(EnginePath(TablePath(dir(), group)));
        int i = 0;
        for (const QString& e : emails) {
            db.AddNew();
            db.SetField("FirstName", "F" + std::to_string(i++));
            db.SetField("EmailAddress", e.toStdString());
        }
        db.StopDb();
    }

    QStringList Emails(const QString& group) const {
        RecipientListing l = LoadDBUsers(dir(), group);
        QStringList out;
        for (const auto& r : l.rows) out << r.email;
        return out;
    }

    void MarkDeleted(const QString& file, const QList<int>& records) const {
        recbox::RecBox db;
        db.StartDb(EnginePath(Path(file)));
        for (int r : records) {
            db.SetRecord(r);
            db.Delete();
        }
        db.StopDb();
    }

    void WriteExclusions(const QList<ExclusionEntry>& rows) const {
        ExclusionList list;
        for (const auto& r : rows) list.Add(r);
        ASSERT_TRUE(list.Save(dir()).ok);
    }

    QList<ExclusionEntry> Exclusions() const {
        ExclusionList list;
        EXPECT_TRUE(list.Load(dir()).ok);
        return list.Rows();
    }

    QStringList ScratchFiles() const {
        return QDir(dir()).entryList({"*.tmp", "*.new"}, QDir::Files);
    }
};

}  // namespace groups::testing
