// Recipients of a group: adding and changing one, the recipient list with its
// 32,000-row limit, the record count, deleting several, and SplitName.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "groups/Outcome.h"
#include "groups/Progress.h"

namespace groups {

// The twenty fields the recipient dialog edits, in table order.
enum class RField {
    Title,
    FirstName,
    LastName,
    EmailAddress,
    Initial,
    Address1,
    Address2,
    City,
    State,
    Zip,
    Country,
    Company,
    JobTitle,
    Web,
    Telephone,
    Fax,
    Field1,
    Field2,
    Field3,
    Field4,
};
inline constexpr int kRecipientTextFields = 20;

struct Recipient {
    std::array<QString, kRecipientTextFields> values;
    QString& operator[](RField f) { return values[size_t(f)]; }
    const QString& operator[](RField f) const { return values[size_t(f)]; }
    friend bool operator==(const Recipient&, const Recipient&) = default;
};

// The table's field name of one of the twenty fields.
QString FieldName(RField f);

inline constexpr int kMaxListedRecipients = 32000;
inline constexpr int kTitleWidth = 10;

// How AddNewDBUser writes: a new record, or over the record that held
// `originalEmail` when the dialog opened.
struct WriteMode {
    bool modify = false;
    QString originalEmail;
};

struct WriteResult {
    bool written = false;
    bool groupMissing = false;  // the caller reloads its group lists
    Outcome outcome;
};

// Adds a recipient to the group, or in modify mode rewrites one. Add mode
// refuses an address the group holds already (engine "=") with "This
// recipient already exists in this group." and writes DateAdded (a date value,
// `today`). Modify mode leaves DateAdded alone and, when the original record
// is gone, adds a new one. Errors: "AddNewDBUser: ...".
WriteResult AddNewDBUser(const QString& folder, const QString& group, Recipient r,
                         const WriteMode& mode, const QDate& today);

// Reads the first record holding `email`; nothing when there is none. An error
// is thrown as recbox::RecBoxError.
std::optional<Recipient> ReadRecipient(const QString& folder, const QString& group,
                                       const QString& email);

// What the recipient dialog's OK did.
enum class DialogEnd { StayOpen, Close, Cancelled };
enum class Answer { Yes, No, Cancel };

struct DialogResult {
    DialogEnd end = DialogEnd::StayOpen;
    Outcome outcome;
};

// The question asked when an address to be added is on the exclusion list.
QString ExcludedQuestionText();

// The recipient dialog's OK. Trims first name, last name and address and
// checks the address; in modify mode does nothing unless `changed`; in add
// mode asks `ask` the exclusion question when the address is excluded for the
// group (Yes adds, No closes without adding, Cancel stays open).
DialogResult AcceptRecipient(const QString& folder, const QString& group, Recipient& r,
                             const WriteMode& mode, bool changed,
                             const std::function<Answer(const QString&)>& ask, const QDate& today);

struct RecipientRow {
    QString firstName;
    QString lastName;
    QString email;
};

struct RecipientListing {
    QList<RecipientRow> rows;  // the first 32,000 records at most, in file order
    qint32 recordCount = 0;
    bool truncated = false;
    bool groupMissing = false;
    Outcome outcome;
};

// Reads the rows of the recipient list. A missing table gives the error "This
// group no longer exists." and groupMissing; more than `limit` records give the
// information about the first 32,000. Errors: "LoadDBUsers: ...".
RecipientListing LoadDBUsers(const QString& folder, const QString& group,
                             const ProgressFn& progress = {}, int limit = kMaxListedRecipients);

struct CountResult {
    qint32 count = 0;
    bool groupMissing = false;
    Outcome outcome;
};

// The group's record count from its file size. "This group no longer exists."
// when the table is gone; errors "CountDBUsers: ...".
CountResult CountDBUsers(const QString& folder, const QString& group);

// Deletes, for each address in list order, the first live record holding it
// (engine "=" rules), in one pass over the table, then compacts the group.
// Errors: "DelRecip: ...". The table is never left half-compacted.
Outcome DeleteRecipients(const QString& folder, const QString& group, const QStringList& emails,
                         bool doubleByteSafe, const ProgressFn& progress = {});

struct NameParts {
    QString title;
    QString firstName;
    QString initial;
    QString lastName;
    friend bool operator==(const NameParts&, const NameParts&) = default;
};

// Divides a full name into salutation, first name, initial and last name.
NameParts SplitName(const QString& fullName);

}  // namespace groups
