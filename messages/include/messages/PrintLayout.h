// The printout of a message: its lines, the page header and the pages.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace messages {

// The lines printed: two empty lines, "To Group: " + group, "Subject: " +
// subject, two empty lines, the body wrapped at column 105, one empty line,
// and, when there are attachments, "Attachments: " and one line per path.
QStringList PrintLines(const QString& group, const QString& subject, const QString& body,
                       const QStringList& attachments);

// The page header: "<subject> -:- Corvane Flockpost <version> -:- Page <n>",
// the subject cut to 85 characters and "...." when it is longer than 90;
// "Corvane Flockpost <version> -:- Page <n>" without a subject.
QString PageHeaderText(const QString& subject, const QString& version, int page);

// The lines of each page: 57 on the first, 58 on every further page.
QList<QStringList> Paginate(const QStringList& lines);

}  // namespace messages
