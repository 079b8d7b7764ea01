#include "messages/ui/DraftBinder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include "messages/Attachments.h"
#include "messages/Draft.h"
#include "messages/ui/Composer.h"

namespace messages::ui {

namespace {

QIcon FileIcon(const QString& path) {
    static QHash<QString, QIcon> cache;
    const QString key = path.toUpper();
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    cache.insert(key, icon);
    QThread::msleep(25);
    return icon;
}

QStringList Items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

}  // namespace

template <typename F>
void DraftBinder::Writing(F&& write) {
    const bool was = writing_;
    writing_ = true;
    write();
    writing_ = was;
}

DraftBinder::DraftBinder(Draft& draft, const ComposerControls& c, QObject* parent)
    : QObject(parent),
      draft_(draft),
      groupChooser_(c.group),
      priorityChooser_(c.priority),
      attachmentPaths_(c.attachmentPaths),
      attachmentList_(c.attachments) {
    setObjectName(QStringLiteral("DraftBinder"));
    QLineEdit* subject = c.subject;
    QLineEdit* htmlFile = c.htmlFile;
    QTextEdit* body = c.body;

    // What the controls hold now is the message.
    const bool modified = body->document()->isModified();
    draft_.SetSubject(subject->text());
    draft_.SetBody(body->toPlainText());
    draft_.SetHtmlFile(htmlFile->text());
    TakeAttachments();
    // Only a group the chooser offers is the message's (or none, when it
    // offers none or has none chosen).
    draft_.SetGroupOffer([this](const QString& group) {
        return group == groupChooser_->currentText() ||
               groupChooser_->findText(group, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    });
    TakeGroup();
    TakePriority();
    draft_.SetModified(modified);

    // The text boxes: typing is an edit of the draft; the draft's text is
    // shown unless the box shows it already.
    connect(subject, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!writing_) draft_.SetSubject(text);
    });
    connect(&draft_, &Draft::SubjectChanged, subject, [this, subject](const QString& text) {
        if (ShowText(subject, text)) draft_.SetSubject(subject->text());
    });
    connect(htmlFile, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!writing_) draft_.SetHtmlFile(text);
    });
    connect(&draft_, &Draft::HtmlFileChanged, htmlFile, [this, htmlFile](const QString& text) {
        if (ShowText(htmlFile, text)) draft_.SetHtmlFile(htmlFile->text());
    });

    // The body. The modified flag goes with the editor's own: the editor's
    // undo history knows when the body is back as it was when the message
    // was last saved (then the message is unmodified again, unless something
    // else was changed before the body was), and a text put into the editor
    // from outside leaves the message unmodified, as it always has.
    QTextDocument* document = body->document();
    connect(body, &QTextEdit::textChanged, this, [this, body, document] {
        if (writing_) return;
        syncingFlag_ = true;
        draft_.SetBody(body->toPlainText());
        draft_.SetModified(document->isModified());
        syncingFlag_ = false;
    });
    connect(document, &QTextDocument::modificationChanged, this, [this](bool on) {
        if (writing_ || syncingFlag_) return;
        syncingFlag_ = true;
        draft_.SetModified(on);
        syncingFlag_ = false;
    });
    // The draft holds its body as the editor does (EditorText): what is
    // written shows unchanged.
    connect(&draft_, &Draft::BodyChanged, body, [this, body, document](const QString& text) {
        if (body->toPlainText() == text) return;
        Writing([&] { body->setPlainText(text); });
        ShowModified(document);  // writing reset the editor's flag
    });
    connect(&draft_, &Draft::ModifiedChanged, document,
            [this, document] { ShowModified(document); });

    connect(groupChooser_, &QComboBox::currentTextChanged, this, [this] { TakeGroup(); });
    connect(&draft_, &Draft::GroupChanged, groupChooser_,
            [this](const QString& group) { ShowGroup(group); });

    connect(priorityChooser_, &QComboBox::currentIndexChanged, this, [this] {
        ShowPriorityColour();
        TakePriority();
    });
    connect(&draft_, &Draft::PriorityChanged, priorityChooser_, [this] { ShowPriority(); });

    QAbstractItemModel* paths = attachmentPaths_->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(paths, signal, this, [this] { TakeAttachments(); });
    connect(paths, &QAbstractItemModel::modelReset, this, [this] { TakeAttachments(); });
    connect(paths, &QAbstractItemModel::dataChanged, this, [this] { TakeAttachments(); });
    connect(&draft_, &Draft::AttachmentsChanged, attachmentPaths_, [this] { ShowAttachments(); });
}

DraftBinder::~DraftBinder() {
    draft_.SetGroupOffer({});
}

QStringList DraftBinder::OfferedGroups() const {
    return Items(groupChooser_);
}

void DraftBinder::TakeGroup() {
    if (!writing_) draft_.SetGroup(groupChooser_->currentText());
}

void DraftBinder::TakePriority() {
    const int index = priorityChooser_->currentIndex();
    if (!writing_ && IsPriorityIndex(index)) draft_.SetPriority(PriorityFromIndex(index));
}

void DraftBinder::TakeAttachments() {
    if (!writing_) draft_.SetAttachments(Items(attachmentPaths_));
}

void DraftBinder::ShowGroup(const QString& group) {
    if (groupChooser_->currentText() == group) return;
    const int at = groupChooser_->findText(group, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0) Writing([&] { groupChooser_->setCurrentIndex(at); });
}

bool DraftBinder::ShowText(QLineEdit* box, const QString& text) {
    if (box->text() == text) return false;
    Writing([&] { box->setText(text); });
    // A box that cannot hold all of it (past its maximum length) shows less,
    // and that is the text then.
    return box->text() != text;
}

void DraftBinder::ShowModified(QTextDocument* document) {
    if (syncingFlag_ || document->isModified() == draft_.Modified()) return;
    syncingFlag_ = true;
    document->setModified(draft_.Modified());
    syncingFlag_ = false;
}

void DraftBinder::ShowPriority() {
    const int index = static_cast<int>(draft_.Priority());
    if (priorityChooser_->currentIndex() == index || index >= priorityChooser_->count()) return;
    Writing([&] { priorityChooser_->setCurrentIndex(index); });
}

void DraftBinder::ShowPriorityColour() {
    QComboBox* c = priorityChooser_;
    QPalette p = c->palette();
    const QColor colour = c->currentIndex() == 0   ? QColor(Qt::red)
                          : c->currentIndex() == 2 ? QColor(Qt::blue)
                                                   : qApp->palette().color(QPalette::WindowText);
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::Text, colour);
    c->setPalette(p);
    // The drop-down list keeps the window's text colour.
    if (c->view()) c->view()->setPalette(qApp->palette());
}

void DraftBinder::ShowAttachments() {
    const QStringList& paths = draft_.Attachments();
    if (Items(attachmentPaths_) == paths && attachmentList_->count() == paths.size()) return;
    RefreshAttachmentList();
}

void DraftBinder::RefreshAttachmentList() {
    const QStringList& paths = draft_.Attachments();
    Writing([&] {
        attachmentList_->clear();
        attachmentPaths_->clear();
        for (const QString& p : paths) {
            attachmentPaths_->addItem(p);
            attachmentList_->addItem(FileIcon(p), AttachmentEntryText(p, QFileInfo(p).size()));
        }
        if (attachmentList_->count() > 0) attachmentList_->setCurrentIndex(0);
    });
}

}  // namespace messages::ui
