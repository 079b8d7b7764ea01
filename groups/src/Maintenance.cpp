#include "groups/Maintenance.h"

#include "groups/Compaction.h"
#include "groups/Files.h"
#include "groups/layout/RecipientLayout.h"
#include "recbox/Errors.h"
#include "recbox/RecBox.h"

namespace groups {

namespace {

void CloseQuietly(recbox::RecBox& db) {
    try {
        if (db.DBOpen()) db.StopDb();
    } catch (...) {
    }
}

}  // namespace

QStringList SortFieldLabels() {
    QStringList out;
    for (const auto& f : layout::FieldLabels()) {
        const QString label = QString::fromLatin1(f.label);
        if (label != QLatin1String("Group Name")) out << label;
    }
    return out;
}

Outcome SortGroups(const QString& folder, const QStringList& groups, const QString& label,
                   const ProgressFn& progress) {
    Outcome out;
    const std::string field = layout::CleanName(label.toStdString());
    for (const QString& group : groups) {
        recbox::RecBox db;
        try {
            Report(progress, 0, 100);
            db.SetProgressChange([&progress](int16_t v) { Report(progress, v, 100); });
            db.SortDB(EnginePath(TablePath(folder, group)), field);
            Report(progress, 0, 100);
        } catch (const std::exception& e) {
            CloseQuietly(db);
            out.Fail(ErrorText(QStringLiteral("Sort: "), e));
            return out;
        }
    }
    return out;
}

RepairReport RepairGroup(const QString& folder, const QString& group, bool doubleByteSafe,
                         const ProgressFn& progress) {
    RepairReport r;
    recbox::RecBox db;
    try {
        db.StartDb(EnginePath(TablePath(folder, group)));
        const int count = db.RecordCount();
        if (count > 0) {
            Report(progress, 0, count);
            db.MoveFirst();
            for (int i = 0; i < count; ++i) {
                if (i > 0) db.MoveNext();
                ++r.checked;
                if (!db.Deleted()) {
                    const std::string address = db.Field("EmailAddress").ToText();
                    if (address.find('@') == std::string::npos) {
                        db.Delete();
                        ++r.damaged;
                        r.removed << QString::fromUtf8(address.data(), qsizetype(address.size()));
                    }
                }
                Report(progress, i + 1, count);
            }
        }
        db.StopDb();
    } catch (const std::exception& e) {
        CloseQuietly(db);
        r.outcome.Fail(ErrorText(QStringLiteral("RepairError: "), e));
        return r;
    }
    if (r.damaged > 0) {
        const Outcome compacted =
            CompactTable(folder, group, QLatin1String(kTableExtension), doubleByteSafe,
                         QStringLiteral("RepairError: "), doubleByteSafe ? ProgressFn{} : progress);
        if (!compacted.ok) {
            r.outcome = compacted;
            return r;
        }
    }
    QString text = QStringLiteral("Finished Checking ") + group + QStringLiteral("\n\n") +
                   QString::number(r.checked) + QStringLiteral(" Recipients were checked.\n") +
                   QString::number(r.damaged) +
                   QStringLiteral(" Recipients were damaged and deleted.");
    if (!r.removed.isEmpty()) {
        QStringList shown = r.removed.mid(0, 20);
        for (QString& s : shown)
            if (s.trimmed().isEmpty()) s = QStringLiteral("(no address)");
        text += QStringLiteral("\n\nTaken out (address as stored):\n") + shown.join('\n');
        if (r.removed.size() > 20)
            text += QStringLiteral("\n... and %1 more").arg(r.removed.size() - 20);
    }
    r.outcome.Inform(text);
    return r;
}

}  // namespace groups
