#include "groups/Recipients.h"

#include "core/AddressChars.h"

#include <QHash>

#include "RecipientFields.h"
#include "groups/Compaction.h"
#include "groups/Exclusion.h"
#include "groups/Files.h"
#include "groups/OpenTable.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

QString Text(const recbox::Value& v) {
    return QString::fromStdString(v.ToText());
}

std::string FieldKey(RField f) {
    return detail::RecipientFieldSpecs()[size_t(f)].name;
}

// The engine's "=" on text: surrounding spaces and letter case ignored.
QString MatchKey(const QString& s) {
    return s.trimmed().toUpper();
}

const QString kMissingGroup = QStringLiteral("This group no longer exists.");

}  // namespace

QString FieldName(RField f) {
    return QString::fromStdString(FieldKey(f));
}

WriteResult AddNewDBUser(const QString& folder, const QString& group, Recipient r,
                         const WriteMode& mode, const QDate& today) {
    WriteResult out;
    r[RField::Title] = r[RField::Title].left(kTitleWidth);
    const QString path = TablePath(folder, group);
    if (!IsFile(path)) {
        out.groupMissing = true;
        out.outcome.Fail("The group " + group + " is not a valid group, cannot proceed!");
        return out;
    }
    try {
        OpenTable db(EnginePath(path));
        const std::string email = r[RField::EmailAddress].toStdString();
        if (!mode.modify) {
            if (db->FindFirst("EMailAddress", "=", email)) {
                out.outcome.ok = false;
                out.outcome.Warn("This recipient already exists in this group.");
                return out;
            }
            db->AddNew();
        } else if (!db->FindFirst("EMailAddress", "=", mode.originalEmail.toStdString())) {
            db->AddNew();
        }
        for (int i = 0; i < kRecipientTextFields; ++i) {
            db->SetField(FieldKey(RField(i)), r.values[size_t(i)].toStdString());
        }
        if (!mode.modify) {
            db->SetField("DateAdded",
                         recbox::OleDate::FromCivil(today.year(), today.month(), today.day()));
        }
        db.Close();
        out.written = true;
    } catch (const std::exception& e) {
        out.outcome.Fail(ErrorText("AddNewDBUser: ", e));
    }
    return out;
}

std::optional<Recipient> ReadRecipient(const QString& folder, const QString& group,
                                       const QString& email) {
    OpenTable db(EnginePath(TablePath(folder, group)));
    std::optional<Recipient> out;
    if (db->FindFirst("EMailAddress", "=", email.toStdString())) {
        Recipient r;
        for (int i = 0; i < kRecipientTextFields; ++i) {
            r.values[size_t(i)] = Text(db->Field(FieldKey(RField(i))));
        }
        out = std::move(r);
    }
    db.Close();
    return out;
}

QString ExcludedQuestionText() {
    return QStringLiteral(
        "This Recipient is already present on your Exclusion List\nAre you sure you still wish "
        "to add it to the current group?");
}

DialogResult AcceptRecipient(const QString& folder, const QString& group, Recipient& r,
                             const WriteMode& mode, bool changed,
                             const std::function<Answer(const QString&)>& ask, const QDate& today) {
    DialogResult out;
    r[RField::FirstName] = r[RField::FirstName].trimmed();
    r[RField::LastName] = r[RField::LastName].trimmed();
    r[RField::EmailAddress] = r[RField::EmailAddress].trimmed();
    const QString& email = r[RField::EmailAddress];
    if (email.isEmpty()) {
        out.outcome.Warn("Please enter an email address for this new recipient.", Focus::Address);
        return out;
    }
    if (!core::HasAddressShape(email)) {
        out.outcome.Warn("Please enter a valid email address.", Focus::Address);
        return out;
    }
    if (mode.modify && !changed) {
        out.end = DialogEnd::Cancelled;
        return out;
    }
    if (!mode.modify) {
        ExclusionCheck check = CheckExclusionUser(folder, email, group);
        out.outcome.Append(check.outcome);
        if (check.excluded) {
            switch (ask ? ask(ExcludedQuestionText()) : Answer::Cancel) {
                case Answer::Yes:
                    break;
                case Answer::No:
                    out.end = DialogEnd::Cancelled;
                    return out;
                case Answer::Cancel:
                    return out;
            }
        }
    }
    WriteResult written = AddNewDBUser(folder, group, r, mode, today);
    out.outcome.Append(written.outcome);
    out.outcome.ok = written.written;
    out.end = written.written ? DialogEnd::Close : DialogEnd::StayOpen;
    return out;
}

RecipientListing LoadDBUsers(const QString& folder, const QString& group,
                             const ProgressFn& progress, int limit) {
    RecipientListing out;
    const QString path = TablePath(folder, group);
    if (!IsFile(path)) {
        out.groupMissing = true;
        out.outcome.Fail(kMissingGroup);
        return out;
    }
    try {
        OpenTable db(EnginePath(path));
        out.recordCount = db->RecordCount();
        if (out.recordCount > 0) {
            const int shown = std::min<qint32>(out.recordCount, limit);
            out.truncated = out.recordCount > limit;
            out.rows.reserve(shown);
            Report(progress, 0, shown);
            db->MoveFirst();
            const std::string first = FieldKey(RField::FirstName);
            const std::string last = FieldKey(RField::LastName);
            const std::string email = FieldKey(RField::EmailAddress);
            for (int i = 0; i < shown; ++i) {
                if (i > 0) db->MoveNext();
                out.rows.push_back(
                    {Text(db->Field(first)), Text(db->Field(last)), Text(db->Field(email))});
                Report(progress, i + 1, shown);
            }
        }
        db.Close();
        if (out.truncated) {
            out.outcome.Inform(
                "Flockpost only displays the first 32,000 recipients of this group for speed "
                "purposes.\n\nTo access or view the rest of the recipients you should use "
                "the\nSearch Tool to refine the group listing.");
        }
    } catch (const std::exception& e) {
        out.outcome.Fail(ErrorText("LoadDBUsers: ", e));
    }
    return out;
}

CountResult CountDBUsers(const QString& folder, const QString& group) {
    CountResult out;
    const QString path = TablePath(folder, group);
    if (!IsFile(path)) {
        out.groupMissing = true;
        out.outcome.Fail(kMissingGroup);
        return out;
    }
    try {
        OpenTable db(EnginePath(path));
        out.count = db->RecordCount();
        db.Close();
    } catch (const std::exception& e) {
        out.outcome.Fail(ErrorText("CountDBUsers: ", e));
    }
    return out;
}

Outcome DeleteRecipients(const QString& folder, const QString& group, const QStringList& emails,
                         bool doubleByteSafe, const ProgressFn& progress) {
    Outcome out;
    const QString path = TablePath(folder, group);
    if (!IsFile(path) || emails.isEmpty()) return out;
    // How many live records to delete per address: one per selected row.
    QHash<QString, int> wanted;
    for (const QString& e : emails) ++wanted[MatchKey(e)];
    try {
        OpenTable db(EnginePath(path));
        const int32_t count = db->RecordCount();
        const std::string email = FieldKey(RField::EmailAddress);
        if (count > 0) {
            Report(progress, 0, count);
            db->MoveFirst();
            for (int32_t i = 0; !wanted.isEmpty(); ++i) {
                if (!db->Deleted()) {
                    auto it = wanted.find(MatchKey(Text(db->Field(email))));
                    if (it != wanted.end()) {
                        db->Delete();
                        if (--it.value() == 0) wanted.erase(it);
                    }
                }
                if ((i + 1) % 50 == 0) Report(progress, i + 1, count);
                if (db->EOF_()) break;
                db->MoveNext();
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        out.Fail(ErrorText("DelRecip: ", e));
        return out;
    }
    return CompactTable(folder, group, kTableExtension, doubleByteSafe, "DelRecip: ", progress);
}

namespace {

QString Trim(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.mid(b, e - b);
}

// Position (from 1) of the first space, 0 when there is none.
int FirstSpace(const QString& s) {
    return int(s.indexOf(' ') + 1);
}
QString Head(const QString& s, int p) {
    return Trim(s.left(p));
}
QString Tail(const QString& s, int p) {
    return Trim(s.mid(p));
}

}  // namespace

NameParts SplitName(const QString& fullName) {
    NameParts n;
    if (fullName.isEmpty()) return n;
    const int spaces = int(fullName.count(' '));
    if (spaces == 0) {
        n.firstName = fullName;
        return n;
    }
    const int p = FirstSpace(fullName);
    if (spaces == 1) {
        n.firstName = Head(fullName, p);
        n.lastName = Tail(fullName, p);
        return n;
    }
    // First word: a salutation when it has two or three characters.
    if (p > 2 && p < 5) {
        n.title = Head(fullName, p);
    } else {
        n.firstName = Head(fullName, p);
    }
    QString text = Tail(fullName, p);
    const int q = FirstSpace(text);
    if (spaces == 2) {
        if (q > 1 && q < 4) {
            (n.firstName.isEmpty() ? n.firstName : n.initial) = Head(text, q);
            n.lastName = Tail(text, q);
        } else if (!n.firstName.isEmpty()) {
            n.lastName = text;
        } else {
            n.firstName = Head(text, q);
            n.lastName = Tail(text, q);
        }
        return n;
    }
    if (q > 1 && q < 4) {
        (n.firstName.isEmpty() ? n.firstName : n.initial) = Head(text, q);
        text = Tail(text, q);
    } else if (!n.firstName.isEmpty()) {
        n.lastName = text;
        text.clear();
    } else {
        n.firstName = Head(text, q);
        text = Tail(text, q);
    }
    const int r = FirstSpace(text);
    if (r > 1 && r < 4) {
        if (!n.initial.isEmpty()) {
            n.lastName = text;
        } else {
            n.initial = Head(text, r);
            n.lastName = Tail(text, r);
        }
    } else if (!(r == 0 && text.isEmpty())) {
        n.lastName = Tail(text, r);
    }
    return n;
}

}  // namespace groups
