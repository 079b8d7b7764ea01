// The group lists of releases before 3.0: "<group>.fkl" files and the
// exclusion list "rlist.fkr", plain runs of 100-byte records with no header.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace upgrade {

inline constexpr int kOldRecordLength = 100;
inline constexpr int kOldFieldWidth = 50;  // address at 0, full name at 50
inline constexpr char kOldGroupSuffix[] = ".fkl";
inline constexpr char kOldExclusionFile[] = "rlist.fkr";

struct OldRecipient {
    QString address;   // trimmed
    QString fullName;  // trimmed
};

struct OldList {
    QList<OldRecipient> recipients;  // records that hold an address, in file order
    bool damaged = false;            // unreadable, or not a whole number of records
    QString problem;                 // why, when damaged
};

// One field's text: UTF-8 when the bytes are valid UTF-8, else Latin-1 (the
// old releases wrote the single-byte code page of their day), trimmed of the
// spaces and zero bytes that pad it.
QString DecodeOldField(QByteArrayView bytes);

// Reads an old list whole. A record whose address is blank or whose first
// byte is 0 holds no recipient and is skipped. A file that can't be read, or
// whose length is not a whole number of records, is `damaged` and gives no
// recipients: it is left for the user to look at, never half converted.
OldList ReadOldList(const QString& path);

}  // namespace upgrade
