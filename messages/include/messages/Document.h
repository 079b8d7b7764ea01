// Message documents: the ".fkx" files the composer saves and opens, and the
// ".fkm" files of the "Sent Messages" archive, which share one layout.
//
// Layout (lines end in CR LF, text in UTF-8):
//   "; "
//   "; Corvane Flockpost Message"
//   "; Date created: " + date and time      ("; Date Sent: " in the archive)
//   ";"
//   "ATTACHMENTS: " + paths joined by ","
//   "GROUP: " + group name
//   "DATE: " + the same date and time
//   "SUBJECT: " + subject
//   "PRIORITY: " + 0 High, 1 Normal, 2 Low
//   "HTML: " + path of the HTML file
//   "MESSAGE: " + body + "ALTMESSAGE: " + body + CR LF
// and one more CR LF at the end of the file.
//
// Reading recognises a key only at the start of a line, and the header keys
// only above the "MESSAGE: " line, so a subject or a body that holds a key
// word reads back as written. The body is taken from the two copies when they
// match, so a body holding "ALTMESSAGE: " survives too.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace messages {

// What a document holds of the composer.
struct MessageContent {
    QString subject;
    QString group;
    int priority = 1;  // 0 High, 1 Normal, 2 Low
    QString htmlFile;
    QStringList attachments;  // full paths, in order
    QString body;             // lines separated by "\n"

    friend bool operator==(const MessageContent&, const MessageContent&) = default;
};

// A document as read: items that were missing stay unset.
struct ParsedMessage {
    std::optional<QString> subject;
    std::optional<QString> group;
    std::optional<int> priority;  // rounded numeric value of a non-empty "PRIORITY: "
    std::optional<QString> htmlFile;
    std::optional<QStringList> attachments;  // empty list for an empty value
    std::optional<QString> body;
    std::optional<QString> dateText;  // the "DATE: " value as written
};

// The group line's text when the chooser holds no group at all.
inline constexpr char kNoGroups[] = "No Groups Configured.";

// The date and time as documents write them: the short date of the system's
// locale with a four-digit year, a blank, and the time as hours, minutes and
// seconds.
QString DocumentDateText(const QDateTime& when);
// Reads that form back (also a two-digit year and a few common forms); an
// invalid QDateTime when it cannot be read.
QDateTime ParseDocumentDate(const QString& text);

// The document text (without the final CR LF that writing adds). `sent` puts
// "; Date Sent: " on line 3.
QString FormatDocument(const MessageContent& content, const QDateTime& when, bool sent);

// The bytes written to disk: the text, CR LF, UTF-8.
QByteArray DocumentBytes(const QString& documentText);

// Parses a document's bytes (UTF-8; anything else is read as Windows-1252).
ParsedMessage ParseDocument(const QByteArray& bytes);

// Attachment paths joined and split the way the "ATTACHMENTS: " line holds
// them. A "," inside a path survives: the line is split only at a comma
// followed by the start of an absolute path ("/", "X:\" or "\\").
QString JoinAttachments(const QStringList& paths);
QStringList SplitAttachments(const QString& value);

// Writes the document atomically: a new file beside the target, flushed, then
// renamed over it; on failure the old file stays as it was. False with the
// reason in *error.
bool WriteDocument(const QString& path, const QString& documentText, QString* error);

}  // namespace messages
