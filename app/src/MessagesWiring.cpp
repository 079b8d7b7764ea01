/*
 * Builds the message composer as a child of the main window from the window's own editor controls.
 * It then ties the sent-messages list, the dispatcher commands and the shell hooks to that
 * composer. Commands reach the composer by id through the dispatcher, with several ids sharing one
 * action, while the shell reaches it through the hooks table. Later code finds the composer again
 * with ComposerOf, which searches the window's direct children for the object name "Composer".
 */
#include <QHeaderView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextEdit>

#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "messages/Draft.h"
#include "messages/ui/Composer.h"

namespace app {

using messages::ui::Composer;

// Returns null when the window has no direct child of that type with that name, for example before
// WireMessages has run.
Composer* ComposerOf(MainWindow& w) {
    return w.findChild<Composer*>(QStringLiteral("Composer"), Qt::FindDirectChildrenOnly);
}

// The composer is parented to the window, so the window owns it. The returned reference stays
// valid as long as the window lives, and so do the lambdas below that capture the window by
// reference.
Composer& WireMessages(MainWindow& w) {
    messages::ui::ComposerControls controls;
    controls.window = &w;
    controls.group = w.GroupChooser();
    controls.priority = w.PriorityChooser();
    controls.subject = w.SubjectBox();
    controls.body = w.BodyEditor();
    controls.htmlFile = w.HtmlBox();
    controls.attachments = w.AttachmentChooser();
    controls.attachmentPaths = w.AttachmentPaths();
    controls.sentList = w.SentList();
    controls.showEditor = [&w] { w.SelectTab(MainWindow::EditTab); };
    controls.applyEditorFont = [&w](const settings::EditorFontSettings& font) {
        w.ApplyEditorFont(font);
    };
    auto* c = new Composer(std::move(controls), &w);
    core::ui::ListView* sent = w.SentList();
    // There are five columns: two picture columns at 0 and 1 with empty headers, then To at 2,
    // Subject at 3 and Sent at 4.
    sent->List()->SetColumns({QString(), QString(), QStringLiteral("To"), QStringLiteral("Subject"),
                              QStringLiteral("Sent")});
    // The subject takes the room left by the group and the whole date and time; the
    // picture columns stay narrow, and the attachment mark shows only when some message
    // has attachments.
    sent->SetColumnLayout(3, 110);
    QHeaderView* header = sent->header();
    for (int c : {0, 1}) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, 24);
    }
    for (int c : {2, 4}) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // Scans the rows until it finds the first column-0 decoration, then hides column 0 when there
    // is none. For example, with three rows where only the second has an icon, the loop stops
    // after that row and the column shows. An empty list hides the column.
    auto attachmentColumn = [sent] {
        const core::ui::ListModel* m = sent->List();
        bool any = false;
        for (int r = 0; r < m->rowCount() && !any; ++r)
            any = !m->data(m->index(r, 0), Qt::DecorationRole).isNull();
        sent->setColumnHidden(0, !any);
    };
    // Run once for the rows already present, then again after every insertion, removal or model
    // reset.
    attachmentColumn();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(sent->List(), signal, sent, attachmentColumn);
    QObject::connect(sent->List(), &QAbstractItemModel::modelReset, sent, attachmentColumn);
    QObject::connect(sent->List(), &QAbstractItemModel::dataChanged, sent,
                     [attachmentColumn](const QModelIndex& from) {
                         // This check only runs when the changed range starts at column 0. A range
                         // that starts further right does not include the attachment column, so it
                         // cannot change whether the mark shows.
                         if (from.column() == 0) attachmentColumn();
                     });

    app::CommandDispatcher& d = w.Dispatcher();
    // The spelling dialog's Options: the settings' own dialog, then the
    // dictionaries and switches as they now stand.
    c->Dialogs().spellingOptions = [c, &d](QWidget*) {
        d.Dispatch(QStringLiteral("ID_SpellCheckerSetup"));
        c->ResetSpeller();
    };
    // Registers the same action under every id in the list. Each handler ignores the id string it
    // receives.
    auto on = [&d](std::initializer_list<const char*> ids, std::function<void()> f) {
        for (const char* id : ids)
            d.RegisterHandler(QLatin1String(id), [f](const QString&) { f(); });
    };
    on({"ID_New"}, [c] { c->NewMessage(); });
    on({"ID_Open"}, [c] { c->OpenMessage(); });
    on({"ID_Save"}, [c] { c->SaveMessage(); });
    on({"cmdOpenMsg", "Popup.Messages.Open"}, [c] { c->MessageOpen(); });
    on({"Command9", "Popup.Messages.Delete"}, [c] { c->MessageDelete(); });
    on({"cmdAttach", "ID_FileAttachments"}, [c] { c->AttachFiles(); });
    on({"cmdHTML", "ID_AttachaHTMLMessageFile"}, [c] { c->ChooseHTMLFile(); });
    on({"Popup.Edit.SelectHTML"}, [c] {
        const QString path = c->GetHTMLFile();
        // An empty path, such as after a cancelled chooser, leaves the draft's HTML file as it
        // was.
        if (!path.isEmpty()) c->Draft().SetHtmlFile(path);
    });
    on({"ID_TextfromaFile..."}, [c] { c->EmbedText(); });
    on({"ID_EditorFontSettings"}, [c] { c->SetEditorFont(); });
    on({"ID_SpellCheck"}, [c, &w] {
        // The spell state goes back to Idle and the editor gets focus before the check starts.
        c->SetSpellState(messages::ui::SpellState::Idle);
        w.BodyEditor()->setFocus();
        c->CheckSpelling();
    });
    on({"ID_Print"}, [c] { c->PrintMessage(); });
    on({"ID_PrintSetup"}, [c, &w] {
        // The dialog edits the composer's own printer, so whatever is chosen here carries over to
        // later prints.
        QPrintDialog dialog(&c->Printer(), &w);
        // With no printer installed, a PDF file is the only way to print.
        if (!QPrinterInfo::availablePrinters().isEmpty())
            dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.exec();
    });
    QObject::connect(sent, &core::ui::ListView::RowDoubleClicked, c,
                     [c](int) { c->MessageOpen(); });
    // Return or Enter opens the message and Delete deletes it. Every other key is ignored, and the
    // row argument is unused.
    QObject::connect(sent, &core::ui::ListView::KeyPressedOnRow, c, [c](int key, int) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) c->MessageOpen();
        if (key == Qt::Key_Delete) c->MessageDelete();
    });

    app::ShellHooks& h = w.Hooks();
    // These hooks let the shell load, sort, parse, save and test the composer's message without
    // holding the composer itself.
    h.loadMessages = [c] { c->LoadMessages(); };
    h.sortSentMessages = [c] { c->SortMessages(); };
    h.parseMessage = [c](const QString& path) { c->ParseMessage(path); };
    h.parseTextMessage = [c](const QString& path) { c->ParseTextMessage(path); };
    h.saveMessage = [c] { c->SaveMessage(); };
    h.messageModified = [c] { return c->Modified(); };
    h.setMessageModified = [c](bool on) { c->SetModified(on); };
    return *c;
}

}  // namespace app
