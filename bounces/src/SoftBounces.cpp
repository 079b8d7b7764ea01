/*
 * Keeps, for each lower-cased address, how many checks in a row have found a new soft bounce and
 * the keys of the messages already counted, stored as a three-column CSV. Load and Save read and
 * write the whole record. Counted tells whether a message key was seen before. CloseCheck applies
 * one check's new bounces and ends every streak that was not continued.
 */
#include "bounces/SoftBounces.h"

#include "core/AtomicFile.h"

#include <QFile>

#include "csv/Csv.h"
#include "sendrun/DeliveryJournal.h"

namespace bounces {

namespace {
// Older keys beyond this are forgotten, so a message that reappears after eight newer ones counts
// again.
constexpr int kKeptKeys = 8;
}

bool SoftBounces::Load(const QString& path, QString* error) {
    entries_.clear();
    QFile f(path);
    // A missing file is a fresh start, not an error.
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QList<QStringList> rows;
    QString why;
    if (!sendrun::ParseCsv(f.readAll(), &rows, &why)) {
        if (error) *error = path + QStringLiteral(": ") + why;
        return false;
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        if (row.size() < 3 || row[0].isEmpty()) continue;
        Entry e;
        // Negative or non-numeric run counts read as 0; keys are space-separated in the file.
        e.runs = std::max(0, row[1].toInt());
        e.counted = row[2].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        entries_.insert(row[0].toLower(), e);
    }
    return true;
}

bool SoftBounces::Save(const QString& path, QString* error) const {
    csv::Writer writer(sendrun::kJournalCsv);
    sendrun::WriteCsvValues(
        writer, {QStringLiteral("Address"), QStringLiteral("Runs"), QStringLiteral("Counted")});
    writer.EndRow();
    QStringList addresses = entries_.keys();
    // Sorted so that the row order of the file doesn't depend on hash order.
    addresses.sort();
    for (const QString& a : addresses) {
        const Entry& e = entries_[a];
        sendrun::WriteCsvValues(writer,
                                {a, QString::number(e.runs), e.counted.join(QLatin1Char(' '))});
        writer.EndRow();
    }
    const QByteArray text = QByteArray::fromStdString(writer.Text());
    if (const auto failure = core::WriteFileAtomically(path, text)) {
        if (error) *error = path + QStringLiteral(": ") + failure->reason;
        return false;
    }
    return true;
}

bool SoftBounces::Counted(const QString& address, const QString& key) const {
    const auto it = entries_.constFind(address.toLower());
    return it != entries_.constEnd() && it->counted.contains(key);
}

QHash<QString, int> SoftBounces::CloseCheck(const QHash<QString, QStringList>& fresh) {
    QHash<QString, int> runs;
    // A check with no new soft bounces leaves every streak as it was.
    if (fresh.isEmpty()) return runs;
    // Addresses without a new soft bounce in this check lose their streak.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (fresh.contains(it.key()))
            ++it;
        else
            it = entries_.erase(it);
    }
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it) {
        Entry& e = entries_[it.key()];
        ++e.runs;
        for (const QString& key : it.value())
            if (!key.contains(QLatin1Char(' ')) && !e.counted.contains(key)) e.counted << key;
        while (e.counted.size() > kKeptKeys) e.counted.removeFirst();
        runs.insert(it.key(), e.runs);
    }
    return runs;
}

}  // namespace bounces
