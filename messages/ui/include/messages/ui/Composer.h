// The composer: what the main window's first tab does with a message (new,
// open, save, the sent-messages list, attachments, the HTML file, embedded
// text, the editor font, the spelling check and printing). It owns the
// message being written, its draft; the controls are handed in by the window
// that shows them and bound to the draft (DraftBinder). The operations work
// on the draft; only what is about a control itself (focus, the selection
// during the spelling check, inserting at the cursor, the font) touches the
// controls.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "messages/Document.h"

class QComboBox;
class QLineEdit;
class QPrinter;
class QSyntaxHighlighter;
class QTextEdit;
class QWidget;

namespace core::ui {
class ListView;
}
namespace settings {
struct EditorFontSettings;
}

namespace messages {
class Draft;
class Speller;
}  // namespace messages

namespace messages::ui {

class DraftBinder;
class SpellCheckDialog;

// The dialogs of the composer's own (its message boxes and file dialogs go
// through the prompter). Tests replace them; a member returns false for a
// cancelled dialog.
struct ComposerDialogs {
    // The attachments dialog: the paths handed in, the paths handed back;
    // false for Cancel.
    std::function<bool(QWidget*, QStringList& paths)> attachments;
    // The spelling dialog, shown modally; returns its result code.
    std::function<int(SpellCheckDialog&)> spelling;
    // The spelling options dialog (the settings' own); may be empty.
    std::function<void(QWidget*)> spellingOptions;
    // Whether the system has a printer at all.
    std::function<bool()> hasPrinter;
    // The print dialog on the printer as prepared; false for Cancel.
    std::function<bool(QWidget*, QPrinter&)> print;
};

// The controls the composer works on, all owned by the window that shows them.
struct ComposerControls {
    QWidget* window = nullptr;      // the parent of the composer's dialogs
    QComboBox* group = nullptr;     // filled by the groups subsystem
    QComboBox* priority = nullptr;  // High, Normal, Low
    QLineEdit* subject = nullptr;
    QTextEdit* body = nullptr;
    QLineEdit* htmlFile = nullptr;
    QComboBox* attachments = nullptr;      // one entry per file: icon, name and size
    QComboBox* attachmentPaths = nullptr;  // the same files' paths, hidden
    core::ui::ListView* sentList = nullptr;
    // Brings the editor forward (the window's first tab).
    std::function<void()> showEditor;
    // Applies an editor font to the body and subject.
    std::function<void(const settings::EditorFontSettings&)> applyEditorFont;
};

enum class SpellState { Idle, Subject, Body, BeforeSend, Cancelled };

class Composer : public QObject {
    Q_OBJECT
  public:
    Composer(ComposerControls controls, QObject* parent);
    ~Composer() override;

    const ComposerControls& Controls() const { return w_; }
    // The message being written.
    messages::Draft& Draft() { return *draft_; }
    const messages::Draft& Draft() const { return *draft_; }
    // The message's modified flag (the draft's).
    bool Modified() const;
    void SetModified(bool on);
    ComposerDialogs& Dialogs() { return dialogs_; }
    // The groups the group chooser offers; none before any group is created.
    QStringList OfferedGroups() const;

    // --- documents ---
    // The message as documents hold it: the draft, with the group line's
    // "No Groups Configured." when no group is offered at all.
    MessageContent Content() const;
    void ApplyContent(const ParsedMessage& message);
    void ClearComposer();
    void NewMessage();
    void OpenMessage();
    void SaveMessage();
    QString GetFileName(const QString& proposed);
    void SaveFileAs(const QString& path, const QString& text);
    bool ParseMessage(const QString& path);
    void ParseTextMessage(const QString& path);
    // Archives the composer's message; `sentGroup` is the group it went to
    // (the composer's group when empty). False when it could not be written.
    bool SaveSentMessage(const QString& sentGroup);
    const QString& CurrentDocumentName() const { return docName_; }

    // --- the sent-messages list ---
    void LoadMessages();
    void SortMessages();
    void MessageOpen();
    void MessageDelete();

    // --- composing ---
    QStringList AttachmentPaths() const;
    void SetAttachments(const QStringList& paths);
    void AttachFiles();  // the cmdAttach action
    QString GetHTMLFile();
    void ChooseHTMLFile();  // the cmdHTML action
    void EmbedText();
    void SetEditorFont();

    // --- spelling ---
    SpellState CurrentSpellState() const { return spellState_; }
    void SetSpellState(SpellState s) { spellState_ = s; }
    // Checks subject, then body. Returns false when the user cancelled.
    bool CheckSpelling();
    // The speller of the current settings (rebuilt when they change).
    Speller* ActiveSpeller();
    void ResetSpeller();

    // --- printing ---
    QPrinter& Printer();
    // Prints the draft to the printer; false (after the "Print Error" message) on
    // failure or Cancel. Without any printer the print dialog is shown every time, set to print to
    // a PDF file named after the subject (in the documents folder) unless a file was
    // chosen before. A failed print leaves a fresh printer for the next attempt.
    bool PrintMessage();

  private:
    void ShowEditor();
    bool AskSaveFirst(const QString& question);
    bool CheckControl(QWidget* control, const QString& caption);

    ComposerControls w_;
    std::unique_ptr<messages::Draft> draft_;
    std::unique_ptr<DraftBinder> binder_;  // goes before the draft
    ComposerDialogs dialogs_;
    QString docName_;
    SpellState spellState_ = SpellState::Idle;
    std::unique_ptr<Speller> speller_;
    QString spellerKey_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<QSyntaxHighlighter> highlighter_;
};

}  // namespace messages::ui
