// Messages and results that the group logic hands back to its caller. The
// logic never shows anything itself: a window shows the messages with the
// icon their kind names, an import or a plug-in logs them, a test reads them.
#pragma once

#include <QList>
#include <QString>

namespace recbox {
class RecBoxError;
}

namespace groups {

// What a message is for; the window picks the icon from it.
enum class MessageKind { Information, Warning, Error };

// The control a warning sends the focus back to, for windows that care.
enum class Focus { None, GroupName, SenderName, SenderEmail, Address, UnsubscribeUrl };

struct Message {
    MessageKind kind = MessageKind::Information;
    QString text;
    Focus focus = Focus::None;

    friend bool operator==(const Message&, const Message&) = default;
};

// The result of one operation: whether it did what it was asked, and the
// messages to show, in order.
struct Outcome {
    bool ok = true;
    QList<Message> messages;

    void Warn(const QString& text, Focus focus = Focus::None) {
        messages.push_back({MessageKind::Warning, text, focus});
    }
    void Fail(const QString& text) {
        ok = false;
        messages.push_back({MessageKind::Error, text, Focus::None});
    }
    void Inform(const QString& text) {
        messages.push_back({MessageKind::Information, text, Focus::None});
    }
    void Append(const Outcome& other) { messages += other.messages; }
    // The texts alone, handy for callers that log.
    QStringList Texts() const;
};

// A failure of the group logic outside the engine (a file that can't be
// written, renamed or removed), numbered like the engine's errors.
struct FileError {
    int number = 0;
    QString description;
};

// prefix + description + " - " + number, the form every guarded step uses.
QString ErrorText(const QString& prefix, const recbox::RecBoxError& e);
QString ErrorText(const QString& prefix, const FileError& e);
QString ErrorText(const QString& prefix, const std::exception& e);

}  // namespace groups
