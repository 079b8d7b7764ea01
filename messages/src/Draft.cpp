/*
 * Holds the message being edited and emits a signal only when a value really changes. Replace does
 * the compare, assign and emit for text items, and each public setter decides whether that change
 * also sets the modified flag. Clear and Load use the same helpers and end with
 * SetModified(false), so listeners get each item's signal before the modified signal.
 */
#include "messages/Draft.h"

namespace messages {

Priority PriorityFromIndex(int index) {
    return IsPriorityIndex(index) ? static_cast<Priority>(index) : Priority::Normal;
}

bool IsPriorityIndex(int index) {
    return index >= 0 && index <= 2;
}

QString EditorText(QString text) {
    // CR LF is replaced first so that the pair becomes one "\n" rather than two in the loop below.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Each replaced character is a single UTF-16 unit, so the length never changes.
    for (QChar& c : text) {
        switch (c.unicode()) {
            case u'\r':
            case 0x2028:  // line separator
            case 0x2029:  // paragraph separator
            case 0xFDD0:  // beginning of a frame
            case 0xFDD1:  // end of a frame
                c = u'\n';
                break;
            case 0x00A0:  // non-breaking space
                c = u' ';
                break;
            default:
                break;
        }
    }
    return text;
}

Draft::Draft(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Draft"));
}

Draft::~Draft() = default;

bool Draft::Replace(QString& field, const QString& value, void (Draft::*changed)(const QString&)) {
    if (value == field) return false;
    field = value;
    // Slots receive a copy taken before the emit, so a slot that sets the field again does not
    // change the argument it is holding.
    const QString now = field;
    emit(this->*changed)(now);
    return true;
}

bool Draft::ReplaceBody(const QString& body) {
    // The comparison is made after EditorText, so setting "a\r\nb" while holding "a\nb" is no
    // change and emits nothing.
    return Replace(content_.body, EditorText(body), &Draft::BodyChanged);
}

void Draft::SetSubject(const QString& subject) {
    if (Replace(content_.subject, subject, &Draft::SubjectChanged)) SetModified(true);
}

void Draft::SetBody(const QString& body) {
    if (ReplaceBody(body)) SetModified(true);
}

void Draft::LoadBody(const QString& body) {
    // The flag is cleared even when ReplaceBody found nothing to change.
    ReplaceBody(body);
    SetModified(false);
}

void Draft::SetHtmlFile(const QString& path) {
    if (Replace(content_.htmlFile, path, &Draft::HtmlFileChanged)) SetModified(true);
}

void Draft::SetAttachments(const QStringList& paths) {
    if (paths == content_.attachments) return;
    content_.attachments = paths;
    const QStringList now = paths;
    emit AttachmentsChanged(now);
}

void Draft::SetGroup(const QString& group) {
    // An equal group returns before the offer is asked; a refused group changes nothing and emits
    // nothing.
    if (group == content_.group || (groupOffered_ && !groupOffered_(group))) return;
    Replace(content_.group, group, &Draft::GroupChanged);
}

void Draft::SetGroupOffer(std::function<bool(const QString&)> offered) {
    groupOffered_ = std::move(offered);
}

void Draft::SetPriority(messages::Priority priority) {
    const int index = static_cast<int>(priority);
    if (index == content_.priority) return;
    content_.priority = index;
    emit PriorityChanged(priority);
}

void Draft::SetModified(bool modified) {
    if (modified == modified_) return;
    modified_ = modified;
    emit ModifiedChanged(modified_);
}

void Draft::Clear() {
    Replace(content_.subject, QString(), &Draft::SubjectChanged);
    SetAttachments({});
    ReplaceBody(QString());
    Replace(content_.htmlFile, QString(), &Draft::HtmlFileChanged);
    SetModified(false);
}

void Draft::Load(const ParsedMessage& p) {
    // Items are replaced through Replace rather than through the setters, so loading never sets
    // the modified flag on the way; items the document lacks keep the draft's values.
    if (p.attachments) SetAttachments(*p.attachments);
    if (p.group) SetGroup(*p.group);
    if (p.subject) Replace(content_.subject, *p.subject, &Draft::SubjectChanged);
    // An out-of-range number is skipped rather than mapped to Normal by PriorityFromIndex.
    if (p.priority && IsPriorityIndex(*p.priority)) SetPriority(PriorityFromIndex(*p.priority));
    if (p.htmlFile) Replace(content_.htmlFile, *p.htmlFile, &Draft::HtmlFileChanged);
    if (p.body) ReplaceBody(*p.body);
    SetModified(false);
}

}  // namespace messages
