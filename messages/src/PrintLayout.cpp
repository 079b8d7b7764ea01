/*
 * Turns a message into printable lines, the page header text and pages of lines. The lines from
 * PrintLines are what Paginate splits, and PageHeaderText is built for each page number.
 */
#include "messages/PrintLayout.h"

#include "mail/Encoding.h"

namespace messages {

QStringList PrintLines(const QString& group, const QString& subject, const QString& body,
                       const QStringList& attachments) {
    QStringList out = {QString(),
                       QString(),
                       QStringLiteral("To Group: ") + group,
                       QStringLiteral("Subject: ") + subject,
                       QString(),
                       QString()};
    QString b = body;
    b.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The body is brought to CR LF line ends for mail::WrapText and turned back to "\n" after
    // wrapping, so that it splits into single lines.
    b.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString wrapped = mail::WrapText(b, 105);
    wrapped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out << wrapped.split(QLatin1Char('\n'));
    out << QString();
    if (!attachments.isEmpty()) {
        out << QStringLiteral("Attachments: ");
        out << attachments;
    }
    return out;
}

QString PageHeaderText(const QString& subject, const QString& version, int page) {
    QString t;
    if (!subject.isEmpty()) {
        // A subject of 91 characters or more keeps only its first 85, plus "...."; one of 90
        // characters is kept whole.
        t = subject.size() > 90 ? subject.left(85) + QStringLiteral("....") : subject;
        t += QStringLiteral(" -:- Corvane Flockpost ") + version;
    } else {
        t = QStringLiteral("Corvane Flockpost ") + version;
    }
    return t + QStringLiteral(" -:- Page ") + QString::number(page);
}

QList<QStringList> Paginate(const QStringList& lines) {
    QList<QStringList> pages;
    QStringList current;
    int counter = 0;
    for (const QString& l : lines) {
        ++counter;
        // The break line starts the new page with the counter at 0, so the first page holds 57
        // lines and every later one 58. An empty list gives one empty page.
        if (counter > 57) {
            pages << current;
            current.clear();
            counter = 0;
        }
        current << l;
    }
    pages << current;
    return pages;
}

}  // namespace messages
