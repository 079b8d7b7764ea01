// Keeps the composer's controls and its draft in step, both ways: what the
// user types or chooses goes into the draft, what the program puts into the
// draft shows in the controls. A change the binder makes itself is never sent
// back where it came from. The binder must not outlive the draft; a control
// that goes away first is simply no longer followed.
//
// The controls and what they hold of the draft:
//   group chooser     the group (which groups there are is the chooser's: the
//                     groups subsystem fills it; the draft takes no group it
//                     does not offer)
//   priority chooser  the priority (High, Normal, Low), shown in red, the
//                     window's colour and blue
//   subject box       the subject
//   body editor       the body
//   HTML file box     the HTML file
//   attachment paths  the attachments (hidden: one path per entry)
//   attachment list   the attachments as the user sees them: icon, file name
//                     and size, shown from the draft only
// and the modified flag goes with the body editor's own (its undo history).
#pragma once

#include <QObject>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QTextDocument;

namespace messages {
class Draft;
}

namespace messages::ui {

struct ComposerControls;

class DraftBinder : public QObject {
    Q_OBJECT
  public:
    // Takes what the controls hold as the draft's message, and the body
    // editor's modified flag as its flag; then follows both.
    DraftBinder(Draft& draft, const ComposerControls& controls, QObject* parent = nullptr);
    ~DraftBinder() override;

    // The groups the group chooser offers, in its order.
    QStringList OfferedGroups() const;
    // Shows the draft's attachments afresh: file names, sizes and icons as
    // they are now.
    void RefreshAttachmentList();

  private:
    // Control to draft.
    void TakeGroup();
    void TakePriority();
    void TakeAttachments();
    // Draft to control.
    void ShowGroup(const QString& group);
    void ShowPriority();
    void ShowModified(QTextDocument* document);
    // Shows a text in a box; true when the box holds less of it.
    bool ShowText(QLineEdit* box, const QString& text);
    void ShowAttachments();
    void ShowPriorityColour();
    // Runs a write into the controls with their signals not taken back.
    template <typename F>
    void Writing(F&& write);

    Draft& draft_;
    QComboBox* groupChooser_;
    QComboBox* priorityChooser_;
    QComboBox* attachmentPaths_;
    QComboBox* attachmentList_;
    bool writing_ = false;      // the binder is writing into the controls
    bool syncingFlag_ = false;  // the binder is passing a modified flag on
};

}  // namespace messages::ui
