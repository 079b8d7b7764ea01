/*
 * Builds the path of the sent-messages folder, picks the next free "i" + nine digits + ".fkm"
 * name, lists the archive's files and turns each file's header into a list entry that can be
 * sorted by age. ParseMessageHeader leans on ParseDocument and ParseDocumentDate, so it reads only
 * what those read. ArchiveFiles creates the folder before listing it, while GetRandomFileName only
 * looks inside it.
 */
#include "messages/Archive.h"

#include <QDir>
#include <QDirIterator>
#include <QLocale>
#include <algorithm>

#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "messages/Document.h"

namespace messages {

QString SentMessagesFolder(const QString& programFolder, bool create) {
    QString base = programFolder;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    QString folder = core::ResolveNoCase(base, QStringLiteral("Sent Messages"));
    if (create && !QFileInfo(folder).isDir()) QDir().mkpath(folder);
    // The trailing "/" lets callers append a file name directly, as GetRandomFileName does.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString GetRandomFileName(const QString& programFolder) {
    const QString folder = SentMessagesFolder(programFolder);
    // Probes upward from 0 and creates nothing: with i000000000 to i000000002 present, the result
    // is i000000003, and two calls made before either file is written return the same name.
    for (qint64 n = 0; n <= 999999999; ++n) {
        const QString path = folder + QStringLiteral("i%1.fkm").arg(n, 9, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(path)) return path;
    }
    return {};
}

SentEntry ParseMessageHeader(const QString& path, const QDateTime& now) {
    SentEntry e;
    e.path = path;
    const QByteArray bytes = core::ReadWholeFile(path);
    // An empty read gives an entry holding only the path: no subject, no sent text and no sort
    // key.
    if (bytes.isEmpty()) return e;
    const ParsedMessage p = ParseDocument(bytes);
    e.subject = p.subject.value_or(QString());
    e.group = p.group.value_or(QString());
    // A value made only of blanks counts as no attachments.
    e.hasAttachments = p.attachments && !p.attachments->join(QLatin1Char(',')).trimmed().isEmpty();
    e.preview = p.body.value_or(QString()).left(100);
    if (p.dateText) {
        const QDateTime when = ParseDocumentDate(*p.dateText);
        if (when.isValid()) {
            const QLocale loc = QLocale::system();
            e.sent = loc.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                     loc.toString(when.time(), QLocale::ShortFormat);
            // Integer division truncates: a message sent 90 minutes before `now` gets key 1, and a
            // date after `now` gives a negative key that sorts first.
            e.sortKey = when.secsTo(now) / 3600;
        } else {
            // An unreadable date is still shown as written, but without a key, so the entry sorts
            // last.
            e.sent = *p.dateText;
        }
    }
    return e;
}

QStringList ArchiveFiles(const QString& programFolder) {
    const QString folder = SentMessagesFolder(programFolder, true);
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    // Only ".fkm" names count toward the 32,001 cap; other files are read past.
    while (it.hasNext() && out.size() < 32001) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".fkm"), Qt::CaseInsensitive)) out << p;
    }
    return out;
}

void SortSentEntries(QList<SentEntry>& entries) {
    // An entry without a key never goes before another, and any keyed entry goes before a keyless
    // one; two keyless entries compare equal and keep their folder order.
    std::stable_sort(entries.begin(), entries.end(), [](const SentEntry& a, const SentEntry& b) {
        if (!a.sortKey) return false;
        if (!b.sortKey) return true;
        return *a.sortKey < *b.sortKey;
    });
}

}  // namespace messages
