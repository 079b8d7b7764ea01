/*
 * Builds lookup tables from the delivery journals so that a bounce can be traced to the group its
 * original message was sent to. Load reads each journal CSV that has Group, Address and Message-ID
 * columns. GroupOf answers from the tables, preferring the row for the exact recipient and falling
 * back to any row with the same Message-ID.
 */
#include "bounces/JournalIndex.h"

#include <QDir>
#include <QFile>

#include "sendrun/DeliveryJournal.h"

namespace bounces {

void JournalIndex::Load(const QString& logFolder) {
    const QDir dir(logFolder);
    const QStringList files =
        dir.entryList({QStringLiteral("delivery*.csv")}, QDir::Files | QDir::Readable,
                      QDir::Name | QDir::IgnoreCase);
    // Journals in name order: "delivery.csv" (the latest run) is read last,
    // so its groups win over older runs that used the same Message-ID.
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QList<QStringList> rows;
        QString why;
        if (!sendrun::ParseCsv(f.readAll(), &rows, &why) || rows.isEmpty()) continue;
        const QStringList& head = rows.first();
        const qsizetype group = head.indexOf(QStringLiteral("Group"));
        const qsizetype address = head.indexOf(QStringLiteral("Address"));
        const qsizetype id = head.indexOf(QStringLiteral("Message-ID"));
        // Files without all three columns are skipped and not counted in journals_.
        if (group < 0 || address < 0 || id < 0) continue;
        ++journals_;
        for (qsizetype r = 1; r < rows.size(); ++r) {
            const QStringList& row = rows[r];
            // Rows too short to reach every needed column are ignored.
            if (row.size() <= std::max({group, address, id})) continue;
            const QString& messageId = row[id];
            if (messageId.isEmpty()) continue;
            // The key joins the id and the trimmed, lower-cased address with a newline; later rows
            // overwrite earlier ones for the same key.
            byIdAndAddress_.insert(messageId + QLatin1Char('\n') + row[address].trimmed().toLower(),
                                   row[group]);
            byId_.insert(messageId, row[group]);
        }
    }
}

QString JournalIndex::GroupOf(const QString& messageId, const QString& address) const {
    if (messageId.isEmpty()) return {};
    // Only the address is lower-cased here, not trimmed, so it must arrive already trimmed to
    // match.
    const QString exact = byIdAndAddress_.value(messageId + QLatin1Char('\n') + address.toLower());
    return exact.isEmpty() ? byId_.value(messageId) : exact;
}

}  // namespace bounces
