// The message being written: subject, body, HTML file, attachments, the group
// it goes to and its priority, and whether it changed since it was last
// opened, saved or sent. The one place the message lives in memory: the
// composer's controls are bound to it, and printing and the Send command read
// it.
//
// Every change is announced by its signal, and only a real change: setting a
// value a draft already holds announces nothing. What marks the message
// modified:
//   - an edit of the subject, the body or the HTML file does;
//   - attachments, group and priority never do (the composer marks an
//     accepted attachments dialog as an edit itself);
//   - a body loaded as a whole (a text file, a plug-in's text) leaves the
//     message unmodified, as a freshly opened one is;
//   - Clear() and Load() leave it unmodified.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "messages/Document.h"

namespace messages {

// The priority as the chooser lists it and documents number it.
enum class Priority { High = 0, Normal = 1, Low = 2 };

// The priority a document's or a chooser's number names; Normal for anything
// but 0, 1 and 2.
Priority PriorityFromIndex(int index);
// Whether a number names a priority (0, 1 or 2).
bool IsPriorityIndex(int index);

// The body as an editor holds it: every line end ("\r\n", "\r", U+2028,
// U+2029, and the frame marks U+FDD0 and U+FDD1) becomes "\n", a non-breaking
// space a plain one. The draft holds its body in this form, so the editor
// bound to it always shows exactly the draft's text.
QString EditorText(QString text);

class Draft : public QObject {
    Q_OBJECT
  public:
    explicit Draft(QObject* parent = nullptr);
    ~Draft() override;

    // The whole message; the group as chosen ("" for none).
    const MessageContent& Content() const { return content_; }
    const QString& Subject() const { return content_.subject; }
    const QString& Body() const { return content_.body; }  // lines separated by "\n"
    const QString& HtmlFile() const { return content_.htmlFile; }
    const QStringList& Attachments() const { return content_.attachments; }  // full paths
    const QString& Group() const { return content_.group; }
    messages::Priority Priority() const { return PriorityFromIndex(content_.priority); }
    bool Modified() const { return modified_; }

    // Edits: each marks the message modified when it changes the value.
    void SetSubject(const QString& subject);
    void SetBody(const QString& body);  // held as EditorText(body)
    void SetHtmlFile(const QString& path);
    // The body replaced as a whole by a text from elsewhere (a file, a
    // plug-in): the message is unmodified afterwards, changed or not.
    void LoadBody(const QString& body);
    // None of these marks the message modified.
    void SetAttachments(const QStringList& paths);
    // A group the offer (below) refuses leaves the draft as it was.
    void SetGroup(const QString& group);
    void SetPriority(messages::Priority priority);
    void SetModified(bool modified);

    // Which groups SetGroup() and Load() take: those `offered` says yes to
    // (the group chooser's); every group without it.
    void SetGroupOffer(std::function<bool(const QString& group)> offered);

    // A new message: subject, body, HTML file and attachments emptied; group
    // and priority stay. Unmodified afterwards.
    void Clear();
    // A document read into the draft: each item the document has replaces
    // the draft's (a priority other than 0, 1 or 2 is passed over). The
    // draft is not cleared first. Unmodified afterwards.
    void Load(const ParsedMessage& message);

  signals:
    void SubjectChanged(const QString& subject);
    void BodyChanged(const QString& body);
    void HtmlFileChanged(const QString& path);
    void AttachmentsChanged(const QStringList& paths);
    void GroupChanged(const QString& group);
    void PriorityChanged(messages::Priority priority);
    void ModifiedChanged(bool modified);

  private:
    // Sets a text item and announces it; false when it held that text already.
    bool Replace(QString& field, const QString& value, void (Draft::*changed)(const QString&));
    bool ReplaceBody(const QString& body);

    MessageContent content_;
    bool modified_ = false;
    std::function<bool(const QString&)> groupOffered_;
};

}  // namespace messages
