// Writing old lists byte by byte (100-byte records: address in the first 50
// bytes, full name in the next 50, space padded) and reading converted tables
// back, for the converter's tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <string>
#include <vector>

#include "recbox/RecBox.h"

namespace upgrade::testing {

// One old record from raw bytes; each field is padded with spaces to 50.
inline QByteArray OldRecord(const QByteArray& address, const QByteArray& fullName) {
    QByteArray r = address.leftJustified(50, ' ', true) + fullName.leftJustified(50, ' ', true);
    EXPECT_EQ(r.size(), 100);
    return r;
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every record of a table as text cells, in field order ("DELETED" first).
inline std::vector<std::vector<std::string>> ReadTable(const QString& path) {
    std::vector<std::vector<std::string>> rows;
    recbox::RecBox db;
    db.StartDb(QFile::encodeName(path).toStdString());
    if (db.RecordCount() > 0) {
        db.MoveFirst();
        for (int i = 0; i < db.RecordCount(); ++i) {
            db.SetRecord(i);
            std::vector<std::string> row;
            for (int f = 1; f <= db.FieldCount(); ++f) row.push_back(db.Field(f).ToText());
            rows.push_back(row);
        }
    }
    db.StopDb();
    return rows;
}

}  // namespace upgrade::testing
