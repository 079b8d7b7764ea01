/*
 * Drives message composing around one Draft. The draft is the message, and a DraftBinder keeps the
 * window's controls in step with it. The methods here load the draft from files or from the
 * sent-messages list, save it as a document, spell-check its subject and body, and print it.
 * Dialogs run through the dialogs_ hooks set in the constructor. The sent-messages list keeps each
 * entry's file path, preview and sort key as hidden values. Actions that replace the message ask
 * first through AskSaveFirst, then clear the draft, docName_ and the modified flag.
 */
#include "messages/ui/Composer.h"

#include "core/ErrorLine.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSyntaxHighlighter>
#include <QTextEdit>

#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "messages/Archive.h"
#include "messages/Draft.h"
#include "messages/Spelling.h"
#include "messages/ui/AttachFilesForm.h"
#include "messages/ui/DraftBinder.h"
#include "messages/ui/SpellCheckDialog.h"
#include "settings/AppSettings.h"

namespace messages::ui {

void PrintDraft(const Draft& draft, QPrinter& printer);  // Print.cpp

namespace {

// Positions of the hidden values kept with each sent-list row, in the order SaveSentMessage and
// LoadMessages pass them: file path, preview, sort key.
constexpr int kHiddenPath = 0, kHiddenPreview = 1, kHiddenSortKey = 2;

// Keeps the folder with its trailing slash, so "/a/b/m.fkx" gives "/a/b/". A path with no slash
// gives an empty string.
QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

// Parts are taken as name/pattern pairs, and a trailing name without a pattern is dropped.
// Semicolons in a pattern become spaces. A name that already has a bracket gets its bracket
// replaced by the pattern, so "HTML Documents (*.html;*.htm)|*.html;*.htm" gives "HTML Documents
// (*.html *.htm)". A name without one has it appended, so "HTML Files|*.htm;*.html" gives "HTML
// Files (*.htm *.html)".
QString QtFilter(const QString& filter) {
    // "Name (*.a)|*.a|Other|*.b" -> "Name (*.a);;Other (*.b)"
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!name.contains(QLatin1Char('(')))
            name += QStringLiteral(" (") + pattern + u')';
        else
            name = name.left(name.indexOf(QLatin1Char('('))) + u'(' + pattern + u')';
        out << name;
    }
    return out.join(QStringLiteral(";;"));
}

// The prompter's open and save dialogs, given a "Name|pattern|..." filter.
QString OpenFileDialog(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter) {
    return core::ui::CurrentPrompter().OpenFileName(parent, title, folder, QtFilter(filter));
}

QString SaveFileDialog(QWidget* parent, const QString& title, const QString& proposed,
                       const QString& filter) {
    return core::ui::CurrentPrompter().SaveFileName(parent, title, proposed, QtFilter(filter));
}

// Web addresses as links and misspelt words with a wavy underline, as the
// user types.
class BodyHighlighter : public QSyntaxHighlighter {
  public:
    // Keeps the Composer to ask it for the speller on every block, so a dictionary change shows at
    // the next rehighlight.
    BodyHighlighter(QTextDocument* doc, Composer& c) : QSyntaxHighlighter(doc), c_(c) {}

  protected:
    // Runs once per text block. Links are marked first, then misspellings; a later setFormat over
    // the same range replaces the link format there.
    void highlightBlock(const QString& text) override {
        static const QRegularExpression url(
            QStringLiteral(R"((?:https?://|ftp://|mailto:|www\.)[^\s<>"]+)"),
            QRegularExpression::CaseInsensitiveOption);
        QTextCharFormat link;
        link.setForeground(QColor(0, 0, 238));
        link.setFontUnderline(true);
        link.setAnchor(true);
        for (auto it = url.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            link.setAnchorHref(m.captured());
            setFormat(int(m.capturedStart()), int(m.capturedLength()), link);
        }
        Speller* s = c_.ActiveSpeller();
        // With no speller, or one that is not ready, only links are marked.
        if (!s || !s->Ready()) return;
        const settings::AppSettings& st = settings::GlobalSettings();
        // The ignore options are read from settings on each block, so a changed option shows at
        // the next rehighlight.
        const SpellOptions o{st.IgnoreNumbers, st.IgnoreMixedCase, st.IgnoreUpperCase};
        QTextCharFormat bad;
        bad.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        bad.setUnderlineColor(Qt::red);
        for (const WordSpan& w : Words(text))
            if (IsMisspelt(*s, text.mid(w.start, w.length), o))
                setFormat(int(w.start), int(w.length), bad);
    }

  private:
    Composer& c_;
};

}  // namespace

// binder_ is given *draft_, so draft_ must be built before it. At construction the binder takes
// what the controls already hold as the message.
Composer::Composer(ComposerControls controls, QObject* parent)
    : QObject(parent),
      w_(std::move(controls)),
      draft_(std::make_unique<messages::Draft>()),
      binder_(std::make_unique<DraftBinder>(*draft_, w_)) {
    setObjectName(QStringLiteral("Composer"));
    // Edits paths in place and returns whether OK was pressed. After OK, paths holds the dialog's
    // list; after Cancel, the list the dialog started from, capped at 101 entries by the form.
    dialogs_.attachments = [](QWidget* p, QStringList& paths) {
        AttachFilesForm f(paths, p);
        const bool ok = f.exec() == QDialog::Accepted;
        paths = f.result();
        return ok;
    };
    // Returns the dialog's exec code, which CheckControl reads as a SpellCheckDialog::Action.
    dialogs_.spelling = [](SpellCheckDialog& d) { return d.exec(); };
    // Printers are listed afresh on each call.
    dialogs_.hasPrinter = [] { return !QPrinterInfo::availablePrinters().isEmpty(); };
    dialogs_.print = [](QWidget* parent, QPrinter& printer) {
        QPrintDialog d(&printer, parent);
        return d.exec() == QDialog::Accepted;
    };

    // QSyntaxHighlighter's constructor makes the document its parent, and nothing here deletes
    // highlighter_.
    highlighter_ = new BodyHighlighter(w_.body->document(), *this);
}

Composer::~Composer() = default;

bool Composer::Modified() const {
    return draft_->Modified();
}

void Composer::SetModified(bool on) {
    draft_->SetModified(on);
}

QStringList Composer::OfferedGroups() const {
    return binder_->OfferedGroups();
}

void Composer::ShowEditor() {
    if (w_.showEditor) w_.showEditor();
}

// ---- documents --------------------------------------------------------------------

MessageContent Composer::Content() const {
    // When the group chooser offers no groups, the group becomes kNoGroups, whatever the draft
    // holds.
    MessageContent c = draft_->Content();
    if (OfferedGroups().isEmpty()) c.group = QString::fromLatin1(kNoGroups);
    return c;
}

void Composer::ClearComposer() {
    draft_->Clear();
}

void Composer::ApplyContent(const ParsedMessage& p) {
    // The attachment list is shown afresh (sizes and icons as they are now)
    // also when the document names the same files.
    const bool sameFiles = p.attachments && *p.attachments == draft_->Attachments();
    draft_->Load(p);
    if (sameFiles) binder_->RefreshAttachmentList();
}

bool Composer::AskSaveFirst(const QString& question) {
    // An unmodified message never asks. Cancel stops the caller; Yes saves and goes on; any other
    // answer goes on without saving.
    if (!Modified()) return true;
    const auto a =
        core::ui::CurrentPrompter().Ask(w_.window, QMessageBox::Question, question,
                                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (a == QMessageBox::Cancel) return false;
    if (a == QMessageBox::Yes) SaveMessage();
    return true;
}

void Composer::NewMessage() {
    // Any exception is swallowed, and the composer is left as far as it got.
    try {
        if (!AskSaveFirst(QStringLiteral("Do you want to save this message first?"))) return;
        ClearComposer();
        docName_.clear();
        SetModified(false);
        w_.group->setFocus();
    } catch (...) {
    }
}

void Composer::OpenMessage() {
    if (!AskSaveFirst(QStringLiteral("Do you want to save this message first?"))) return;
    settings::AppSettings& s = settings::GlobalSettings();
    const QString path = OpenFileDialog(
        w_.window, QStringLiteral("Choose an existing Corvane Flockpost Message"), s.LastOpenDir,
        QStringLiteral("Corvane Flockpost Documents (*.fkx)|*.fkx|HTML Documents "
                       "(*.html;*.htm)|*.html;*.htm|Text Document (*.txt)|*.txt|All Files "
                       "(*.*)|*"));
    if (path.isEmpty()) return;
    // The open folder is remembered before the file is read.
    s.LastOpenDir = FolderOf(path);
    ClearComposer();
    docName_.clear();
    // Only names ending in "fkx" (any case) are parsed as documents. HTML, text and any other file
    // go into the body as plain text.
    if (path.right(3).toLower() == u"fkx")
        ParseMessage(path);
    else
        ParseTextMessage(path);
    // Whatever was read, the message starts unmodified.
    SetModified(false);
}

void Composer::SaveMessage() {
    try {
        // Formatted before the save dialog opens, with the current time. The last argument is
        // false here and true in SaveSentMessage.
        const QString text = FormatDocument(Content(), QDateTime::currentDateTime(), false);
        // With no document name yet, the proposal is just ".fkx".
        const QString path = GetFileName(docName_ + QStringLiteral(".fkx"));
        if (path.isEmpty()) return;
        SetModified(false);
        SaveFileAs(path, text);
    } catch (const std::exception& e) {
        core::ui::CurrentPrompter().Warning(
            w_.window, core::ErrorLine(QStringLiteral("Save Message Error\nError: "),
                                       QString::fromLocal8Bit(e.what()), 0));
    }
}

QString Composer::GetFileName(const QString& proposed) {
    settings::AppSettings& s = settings::GlobalSettings();
    QString start = proposed;
    // A bare name goes in the last save folder, or in the program folder when none is kept, with
    // one slash added where needed. LastSaveDir "/home/u/msgs" and "note.fkx" give
    // "/home/u/msgs/note.fkx". A proposal that contains a slash is used as it is.
    if (!proposed.contains(QLatin1Char('/')))
        start = (s.LastSaveDir.isEmpty() ? core::ProgramFolder() : s.LastSaveDir) +
                (s.LastSaveDir.endsWith(QLatin1Char('/')) || s.LastSaveDir.isEmpty()
                     ? QString()
                     : QStringLiteral("/")) +
                proposed;
    QString path = SaveFileDialog(w_.window, QStringLiteral("Save the current message"), start,
                                  QStringLiteral("Corvane Flockpost Documents (*.fkx)|*.fkx"));
    if (path.isEmpty()) return {};
    // The extension is added when the user left it off, so "note" becomes "note.fkx"; "NOTE.FKX"
    // is kept as it is.
    if (!path.endsWith(QLatin1String(".fkx"), Qt::CaseInsensitive)) path += QStringLiteral(".fkx");
    s.LastSaveDir = FolderOf(path);
    return path;
}

void Composer::SaveFileAs(const QString& path, const QString& text) {
    // An empty path or a bare ".fkx" writes nothing but still sets docName_ below.
    if (!path.isEmpty() && path != u".fkx") {
        QString error;
        if (!WriteDocument(path, text, &error)) {
            core::ui::CurrentPrompter().Warning(
                w_.window,
                core::ErrorLine(QStringLiteral("Save Message File Error\nError: "), error, 75));
            return;
        }
    }
    // docName_ is the path without its four-character extension. "/a/note.fkx" gives "/a/note",
    // which the next Save proposes again with ".fkx".
    docName_ = path.left(path.size() - 4);
}

// Clears the draft, then reads and applies the file under a wait cursor. A read or parse exception
// leaves the draft cleared, and the result is true in every case.
bool Composer::ParseMessage(const QString& path) {
    ClearComposer();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ApplyContent(ParseDocument(core::ReadWholeFile(path)));
    } catch (...) {
    }
    QApplication::restoreOverrideCursor();
    SetModified(false);
    return true;
}

// The whole file's text becomes the body, under a wait cursor; OpenMessage clears the draft before
// calling this.
void Composer::ParseTextMessage(const QString& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    draft_->LoadBody(core::ReadWholeText(path));
    QApplication::restoreOverrideCursor();
}

// Writes a copy of the message under a name from GetRandomFileName and adds it to the sent list at
// once, without reloading the list. A non-empty sentGroup replaces the group in the saved copy
// only. Returns false when no name comes back or the write fails.
bool Composer::SaveSentMessage(const QString& sentGroup) {
    MessageContent c = Content();
    if (!sentGroup.isEmpty()) c.group = sentGroup;
    const QString text = FormatDocument(c, QDateTime::currentDateTime(), true);
    SentMessagesFolder(core::ProgramFolder(), true);
    const QString path = GetRandomFileName(core::ProgramFolder());
    if (path.isEmpty()) return false;
    SetModified(false);
    QString error;
    if (!WriteDocument(path, text, &error)) {
        core::ui::CurrentPrompter().Warning(
            w_.window,
            core::ErrorLine(QStringLiteral("Save Message File Error\nError: "), error, 75));
        return false;
    }
    docName_ = path.left(path.size() - 4);
    const SentEntry e = ParseMessageHeader(path, QDateTime::currentDateTime());
    core::ui::ListModel* l = w_.sentList->List();
    // The first two cells stay empty for the icons set below: the message icon in column 1, and
    // the attachment icon in column 0 when there are attachments. An entry with no sort key gets
    // LLONG_MAX, so it sorts after all others in SortMessages' ascending order.
    const int row = l->AddRow({QString(), QString(), e.group, e.subject, e.sent},
                              {e.path, e.preview, e.sortKey.value_or(LLONG_MAX)});
    l->SetPicture(row, 1, QIcon::fromTheme(QStringLiteral("mail-message")));
    if (e.hasAttachments)
        l->SetPicture(row, 0, QIcon::fromTheme(QStringLiteral("mail-attachment")));
    return true;
}

// ---- the sent-messages list -----------------------------------------------------------

void Composer::LoadMessages() {
    // Rebuilds the list from every archive file. A file whose header parse throws is skipped, and
    // the remaining rows are added in one batch after the loop.
    core::ui::ListModel* l = w_.sentList->List();
    l->Clear();
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<core::ui::ListRow> rows;
    for (const QString& path : ArchiveFiles(core::ProgramFolder())) {
        try {
            const SentEntry e = ParseMessageHeader(path, now);
            core::ui::ListRow r;
            r.cells = {QString(), QString(), e.group, e.subject, e.sent};
            r.hidden = {e.path, e.preview, e.sortKey.value_or(LLONG_MAX)};
            r.pictures.push_back({1, QIcon::fromTheme(QStringLiteral("mail-message"))});
            if (e.hasAttachments)
                r.pictures.push_back({0, QIcon::fromTheme(QStringLiteral("mail-attachment"))});
            rows.push_back(std::move(r));
        } catch (...) {
        }
    }
    l->AddRows(std::move(rows));
}

void Composer::SortMessages() {
    // Sorts ascending by the hidden sort key; entries without a key come last.
    w_.sentList->List()->SortByHidden(kHiddenSortKey, Qt::AscendingOrder);
}

void Composer::MessageOpen() {
    core::ui::ListView* v = w_.sentList;
    v->setFocus();
    // Checks run in order: an empty list, then no selected row, then the save question. Each one
    // stops before the draft is touched.
    if (v->List()->Count() == 0) {
        core::ui::CurrentPrompter().Warning(w_.window,
                                            QStringLiteral("There are no messages to open."));
        return;
    }
    const int row = v->SelectedRow();
    if (row < 0) {
        core::ui::CurrentPrompter().Warning(
            w_.window, QStringLiteral("Please select a message to open first."));
        return;
    }
    if (!AskSaveFirst(QStringLiteral("The message that you are currently editing has not been "
                                     "saved.\nDo you want to save the current message first?")))
        return;
    try {
        ClearComposer();
        docName_.clear();
        const QString path = v->List()->Hidden(row).value(kHiddenPath).toString();
        // ShowEditor runs only for a row that has a stored path.
        if (!path.isEmpty() && ParseMessage(path)) ShowEditor();
    } catch (...) {
    }
    // Also runs after a failed open, so the composer is left unmodified either way.
    SetModified(false);
    w_.body->setFocus();
}

void Composer::MessageDelete() {
    core::ui::ListView* v = w_.sentList;
    v->setFocus();
    if (v->List()->Count() == 0) {
        core::ui::CurrentPrompter().Warning(w_.window,
                                            QStringLiteral("There are no messages to delete."));
        return;
    }
    const int row = v->SelectedRow();
    if (row < 0) {
        core::ui::CurrentPrompter().Warning(
            w_.window, QStringLiteral("Please select a message to delete first."));
        return;
    }
    if (core::ui::CurrentPrompter().Ask(
            w_.window, QMessageBox::Question,
            QStringLiteral("Are you sure you wish to delete this message permanently."),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    const QString path = v->List()->Hidden(row).value(kHiddenPath).toString();
    QFile f(path);
    // A file that is already gone counts as deleted, and its row is still removed; only a file
    // that remains blocks the removal.
    if (!f.remove() && QFileInfo::exists(path)) {
        core::ui::CurrentPrompter().Warning(
            w_.window, QStringLiteral("Message Delete Error : 75 : ") + f.errorString());
        return;
    }
    v->List()->removeRow(row);
    // The selection moves to the first row, not to the row after the deleted one.
    if (v->List()->Count() > 0) v->SetSelectedRow(0);
    v->viewport()->update();
}

// ---- composing ----------------------------------------------------------------------

QStringList Composer::AttachmentPaths() const {
    return draft_->Attachments();
}

void Composer::SetAttachments(const QStringList& paths) {
    // The attachment list is shown afresh also when the files are the same.
    if (paths == draft_->Attachments())
        binder_->RefreshAttachmentList();
    else
        draft_->SetAttachments(paths);
}

void Composer::AttachFiles() {
    QStringList paths = AttachmentPaths();
    // The dialog edits a copy. Paths whose files are no longer present are dropped afterwards,
    // even after Cancel, but the message is marked modified only after OK.
    const bool ok = dialogs_.attachments(w_.window, paths);
    QStringList present;
    for (const QString& p : paths)
        if (core::FilePresent(p)) present << p;
    SetAttachments(present);
    if (ok) SetModified(true);
    ShowEditor();
}

QString Composer::GetHTMLFile() {
    settings::AppSettings& s = settings::GlobalSettings();
    const QString path = OpenFileDialog(
        w_.window, QStringLiteral("Select a HTML File message file..."), s.LastHTMLDir,
        QStringLiteral("HTML Files|*.htm;*.html|Text Files (*.txt)|*.txt|All Files (*.*)|*"));
    if (path.isEmpty()) return {};
    s.LastHTMLDir = FolderOf(path);
    return path;
}

void Composer::ChooseHTMLFile() {
    const QString path = GetHTMLFile();
    // A cancelled file dialog leaves the HTML file as it was; the editor is shown either way.
    if (!path.isEmpty()) draft_->SetHtmlFile(path);
    ShowEditor();
}

void Composer::EmbedText() {
    const QString path =
        OpenFileDialog(w_.window, QStringLiteral("Embed the contents of a Text file..."), QString(),
                       QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*"));
    if (path.isEmpty()) return;
    // The text goes in at the editor's cursor and replaces any selection. The editor's textChanged
    // then passes it to the draft through the binder.
    w_.body->textCursor().insertText(core::ReadWholeText(path));
}

void Composer::SetEditorFont() {
    QTextEdit* body = w_.body;
    bool ok = false;
    const QFont f = QFontDialog::getFont(
        &ok, body->font(), w_.window, QStringLiteral("Select the Editor Font you'd like to use."));
    if (!ok) return;
    settings::EditorFontSettings s;
    s.Name = f.family();
    // The stored size is clamped to 8 to 24 points, so a 30-point choice is stored as 24.
    s.Size = qBound(8.0, f.pointSizeF(), 24.0);
    s.Bold = f.bold();
    s.Italic = f.italic();
    // Name, size, bold and italic go through applyEditorFont. Underline and strike-out are not
    // among those settings, so they are laid on the editor's font afterwards.
    if (w_.applyEditorFont) w_.applyEditorFont(s);
    QFont full = body->font();
    full.setUnderline(f.underline());
    full.setStrikeOut(f.strikeOut());
    body->setFont(full);
}

// ---- spelling -----------------------------------------------------------------------

Speller* Composer::ActiveSpeller() {
    // The speller is cached under the key "main|user" and rebuilt only when either resolved path
    // differs from the last key or ResetSpeller has dropped it.
    settings::AppSettings& s = settings::GlobalSettings();
    QString setting = s.Dictionary;
    const QString main = ResolveMainDictionary(setting, core::ProgramFolder());
    const QString user = core::ProgramFolder() + QStringLiteral("custom.dct");
    const QString key = main + u'|' + user;
    if (!speller_ || key != spellerKey_) {
        speller_ = std::make_unique<Speller>(main, user);
        spellerKey_ = key;
    }
    return speller_.get();
}

void Composer::ResetSpeller() {
    speller_.reset();
    // The highlighter calls ActiveSpeller while rehighlighting, which builds the new speller and
    // redraws the wavy lines with it.
    if (highlighter_) highlighter_->rehighlight();
}

bool Composer::CheckControl(QWidget* control, const QString& caption) {
    // The subject box or the body editor: the text is the draft's, the
    // selection and the dialog's place the control's.
    auto* line = qobject_cast<QLineEdit*>(control);
    auto* edit = qobject_cast<QTextEdit*>(control);
    // A control that is not a QLineEdit is checked against the body text, and Change then writes
    // through it as a QTextEdit.
    Speller* s = ActiveSpeller();
    const settings::AppSettings& st = settings::GlobalSettings();
    const SpellOptions o{st.IgnoreNumbers, st.IgnoreMixedCase, st.IgnoreUpperCase};
    qsizetype from = 0;
    // Each round rereads the text, since a Change alters it, and looks for the next misspelt word
    // from position from. When none is left, the check returns true.
    for (;;) {
        const QString text = line ? draft_->Subject() : draft_->Body();
        const WordSpan w = NextMisspelt(*s, text, from, o);
        if (w.start < 0) return true;
        const QString word = text.mid(w.start, w.length);
        // The word is selected in the control, so the user sees it while the dialog is open.
        if (line) line->setSelection(int(w.start), int(w.length));
        if (edit) {
            QTextCursor c(edit->document());
            c.setPosition(int(w.start));
            c.setPosition(int(w.start + w.length), QTextCursor::KeepAnchor);
            edit->setTextCursor(c);
        }
        SpellCheckDialog d(caption, word, s->Suggest(word), w_.window);
        // Place the dialog below the word, or above it near the bottom of the screen.
        const QRect r = edit ? edit->cursorRect() : QRect();
        // For the subject box, r is an empty rect, so the point sits at the box's left edge. Its x
        // is halved, and the dialog is placed 33 pixels below.
        const QPoint at = control->mapToGlobal(r.bottomLeft());
        d.move(qMax(0, at.x() / 2), at.y() + 33);
        const int result = dialogs_.spelling(d);
        switch (result) {
            case SpellCheckDialog::Ignore:
                // Ignore skips this occurrence only; the same word later in the text is asked
                // about again.
                from = w.start + w.length;
                break;
            case SpellCheckDialog::IgnoreAll:
                s->IgnoreAlways(word);
                from = w.start + w.length;
                break;
            case SpellCheckDialog::Add:
                s->AddToUserDictionary(word);
                from = w.start + w.length;
                break;
            case SpellCheckDialog::Change: {
                const QString to = d.ChangeTo();
                if (line) {
                    QString t = draft_->Subject();
                    t.replace(w.start, w.length, to);
                    draft_->SetSubject(t);
                } else {
                    // In the editor, so the change can be undone there.
                    QTextCursor c(edit->document());
                    c.setPosition(int(w.start));
                    c.setPosition(int(w.start + w.length), QTextCursor::KeepAnchor);
                    c.insertText(to);
                }
                // Checking resumes after the replacement. In "teh cat", with "teh" at 0 changed to
                // "the", checking resumes at 3.
                from = w.start + to.size();
                break;
            }
            case SpellCheckDialog::Options:
                // from stays where it was, so the same word is checked again with whatever speller
                // the new options give.
                if (dialogs_.spellingOptions) dialogs_.spellingOptions(w_.window);
                s = ActiveSpeller();
                break;
            // Cancel, or any other code, ends the check with false.
            default:
                return false;
        }
        // Redraws the underlines after each answer, so an ignored or added word loses its wavy
        // line.
        if (highlighter_) highlighter_->rehighlight();
    }
}

bool Composer::CheckSpelling() {
    // A check started before sending keeps BeforeSend throughout. Otherwise the state goes to
    // Idle, then to Body once the subject passes, and only then is the completion message shown. A
    // cancel in either control sets Cancelled.
    if (spellState_ != SpellState::BeforeSend) spellState_ = SpellState::Idle;
    settings::AppSettings& st = settings::GlobalSettings();
    // The main dictionary defaults to "fk_ae.dct" in the data folder.
    ResolveMainDictionary(st.Dictionary, core::ProgramFolder());
    if (!CheckControl(w_.subject, QStringLiteral("Spell Checking subject ..."))) {
        spellState_ = SpellState::Cancelled;
        return false;
    }
    if (spellState_ != SpellState::BeforeSend) spellState_ = SpellState::Body;
    if (!CheckControl(w_.body, QStringLiteral("Spell Checking message ..."))) {
        spellState_ = SpellState::Cancelled;
        return false;
    }
    if (spellState_ == SpellState::Body)
        core::ui::CurrentPrompter().Information(w_.window,
                                                QStringLiteral("Spell Checking has completed"));
    return true;
}

// ---- printing -----------------------------------------------------------------------

QPrinter& Composer::Printer() {
    // Created once and kept, so settings chosen in the print dialog and the PDF file name carry
    // over between prints until an error drops the printer.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

bool Composer::PrintMessage() {
    QPrinter& p = Printer();
    // When a printer is available, printing goes straight to the current printer without a dialog.
    // The PDF path is chosen only when no file name is set yet, so a name picked in an earlier
    // dialog is proposed again.
    if (!dialogs_.hasPrinter()) {
        // No printer: offer a PDF file instead, named after the message.
        if (p.outputFileName().isEmpty()) {
            QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
            // A subject of " Q3/Q4 report " becomes "Q3-Q4 report.pdf". An empty subject, or one
            // starting with a dot, gives "Message.pdf".
            QString name = draft_->Subject().trimmed();
            name.replace(QLatin1Char('/'), QLatin1Char('-'));
            name.remove(QStringLiteral("!*")).remove(QStringLiteral("*!"));  // merge tokens
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
                name = QStringLiteral("Message");
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QDir(folder).filePath(name + QStringLiteral(".pdf")));
        }
        // A cancelled dialog prints nothing and returns false.
        if (!dialogs_.print(w_.window, p)) return false;
    }
    try {
        PrintDraft(*draft_, p);
        return true;
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // Whatever the printer was left holding (a folder that cannot be written, a queue
        // that went away), the next Print starts from a new one.
        printer_.reset();
        core::ui::CurrentPrompter().Error(
            w_.window, QStringLiteral("Print Error: ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

}  // namespace messages::ui
