#include "groups/GroupManager.h"

#include "core/ErrorLine.h"

#include <QDir>

#include "RecipientFields.h"
#include "groups/Catalogue.h"
#include "groups/Exclusion.h"
#include "groups/Files.h"
#include "groups/GroupDetails.h"
#include "groups/GroupNames.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

QString Trim(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.mid(b, e - b);
}

const QString kExists =
    QStringLiteral("Sorry, this group already exists! Please choose a different Group Name");

}  // namespace

QStringList ExistingGroupTables(const QString& folder) {
    QStringList names;
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.gdb")}, QDir::Files | QDir::Hidden);
    for (const QString& f : files) {
        if (!f.endsWith(kTableExtension)) continue;
        const QString name = f.left(f.size() - 4);
        if (name != QLatin1String(kExclusionName)) names << name;
    }
    return names;
}

std::optional<Message> CheckGroupInput(const QString& folder, GroupDialogMode mode,
                                       const GroupInput& input, const QString& oldName) {
    const QString name = Trim(input.name);
    auto warn = [](const QString& text, Focus focus) {
        return Message{MessageKind::Warning, text, focus};
    };
    if (name.isEmpty()) return warn("Please enter a Group name.", Focus::GroupName);
    if (IsReservedGroupName(name)) {
        return warn("Sorry but this Group name cannot be used.", Focus::GroupName);
    }
    // A group keeps a name of an earlier release ("My_List") until it is given
    // a new one; new names follow today's rule.
    const bool keepsOldName = mode == GroupDialogMode::Modify && name == oldName;
    if (!IsValidGroupName(name) && !keepsOldName) {
        return warn(InvalidGroupCharsText(), Focus::GroupName);
    }
    if (!input.details.useDefault) {
        const GroupDetails& d = input.details;
        if (d.name.trimmed().isEmpty()) return warn("Please enter your Name.", Focus::SenderName);
        const QString email = d.email.trimmed();
        if (email.isEmpty()) {
            return warn("Please enter your email address.", Focus::SenderEmail);
        }
        if (!email.contains('@')) {
            return warn("PLease enter a valid email address.", Focus::SenderEmail);
        }
        if (!email.contains('.')) {
            return warn("Please enter a valid email address.", Focus::SenderEmail);
        }
    }
    if (const QString url = input.details.unsubscribeUrl.trimmed();
        !url.isEmpty() && !url.startsWith("https://", Qt::CaseInsensitive)) {
        return warn(UnsubscribeUrlText(), Focus::UnsubscribeUrl);
    }
    const bool renaming = mode == GroupDialogMode::Modify;
    if (renaming && name == oldName) return std::nullopt;
    // Another group of that name in any letter case (a change of letter case
    // only is the same group).
    QStringList others = ExistingGroupTables(folder) + CatalogueGroups(folder);
    if (renaming) others.removeAll(oldName);
    const bool sameGroup = renaming && name.compare(oldName, Qt::CaseInsensitive) == 0;
    if (!FindNameIgnoringCase(others, name).isEmpty() ||
        (!sameGroup && IsFile(TablePath(folder, name)))) {
        return warn(kExists, Focus::GroupName);
    }
    return std::nullopt;
}

GroupChange AcceptGroup(const QString& folder, GroupDialogMode mode, GroupInput input,
                        const QString& oldName, const QDate& today) {
    GroupChange out;
    input.name = Trim(input.name);
    if (auto warning = CheckGroupInput(folder, mode, input, oldName)) {
        out.outcome.ok = false;
        out.outcome.messages << *warning;
        return out;
    }
    const QString path = TablePath(folder, input.name);
    auto fail = [&](const QString& description, int number) {
        out.cancelled = true;
        out.oldPath.clear();
        out.newPath.clear();
        out.outcome.Fail(core::ErrorLine("Error Creating Group\n", description, number));
    };
    if (mode == GroupDialogMode::Add) {
        try {
            recbox::RecBox db;
            detail::CreateRecipientTable(db, EnginePath(path));
        } catch (const recbox::RecBoxError& e) {
            fail(QString::fromStdString(e.Description()), e.Number());
            return out;
        }
        out.newPath = path;
    } else if (input.name != oldName) {
        if (auto error = RenameNoReplace(TablePath(folder, oldName), path)) {
            fail(error->description, error->number);
            return out;
        }
        out.oldPath = TablePath(folder, oldName);
        out.newPath = path;
    }
    out.outcome.Append(SaveGroupDetails(folder, input.name, input.details, today));
    return out;
}

Outcome ApplyGroupChange(const QString& folder, const QStringList& rows,
                         const GroupChange& change) {
    Outcome out;
    if (change.cancelled) return out;
    Outcome moved = UpdateExclusionList(folder, change.oldPath, change.newPath);
    out.Append(moved);
    Outcome written = UpdateGroupList(folder, rows, change.oldPath, change.newPath);
    out.Append(written);
    out.ok = moved.ok && written.ok;
    return out;
}

QString DeleteGroupQuestion(const QString& group) {
    return "Are you sure you wish to delete the group: '" + group + "' - permanently ?";
}

QString RemoveExclusionEntriesQuestion() {
    return QStringLiteral(
        "Do you wish to Remove all Related Entries in the Exclusion List for this Group as well?");
}

Outcome DeleteGroup(const QString& folder, const QString& group, const QStringList& rows,
                    bool removeExclusionEntries, bool doubleByteSafe, const ProgressFn& progress) {
    Outcome out;
    const QString path = TablePath(folder, group);
    if (IsFile(path)) {
        try {
            recbox::RecBox db;
            db.KillDB(EnginePath(path));
        } catch (const std::exception& e) {
            out.Fail(ErrorText("DelGroup: ", e));
            return out;
        }
        if (auto error = RemoveFile(DetailsPath(folder, group))) {
            out.Fail(ErrorText("DelGroup: ", *error));
        }
    }
    if (removeExclusionEntries) {
        Outcome cleaned = CleanExclusionList(folder, group, doubleByteSafe, progress);
        out.Append(cleaned);
        out.ok = out.ok && cleaned.ok;
    }
    Outcome written = UpdateGroupList(folder, rows, {}, {});
    out.Append(written);
    out.ok = out.ok && written.ok;
    return out;
}

}  // namespace groups
