// Closing the main window: the close questions, ShuttingDown and the unload.
#include "Guarded.h"
#include "app/MainWindow.h"
#include "core/ProgramFolder.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTabWidget>
#include <QTextEdit>

namespace app {

// Goes through close() rather than unloading directly, so the same closeEvent path runs as for a
// user close: the questions first, then the unload.
void MainWindow::Unloadme() {
    close();
}

// Returns true to let the close go on. There are no questions when this is a second instance, when
// a system shutdown is set, or when the message is unmodified. On the first question, any answer
// but Yes keeps the window open. On the second, Cancel keeps it open, Yes saves through the
// saveMessage hook if one is set, and No exits without saving.
bool MainWindow::ConfirmClose() {
    if (secondInstance_ || systemShutdown_) return true;
    if (!MessageModified()) return true;
    core::ui::Prompter& p = core::ui::CurrentPrompter();
    if (p.Ask(this, QMessageBox::Question,
              QStringLiteral("You have an unsent message, are you sure you still want to exit?"),
              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    const auto save = p.Ask(this, QMessageBox::Question,
                            QStringLiteral("Do you want to save this message before exiting?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (save == QMessageBox::Cancel) return false;
    if (save == QMessageBox::Yes)
        Guarded([&] {
            if (hooks_.saveMessage) hooks_.saveMessage();
        });
    return true;
}

// Once UnloadWindow has run, shutDownDone_ makes every later close event pass at once, so the
// unload never runs twice. While the questions are open, closing_ turns away a second close
// request that arrives through their event loop.
void MainWindow::closeEvent(QCloseEvent* e) {
    if (shutDownDone_) {
        e->accept();
        return;
    }
    if (closing_) {
        e->ignore();
        return;
    }
    closing_ = true;
    bool ok = true;
    // ok starts true, so the close goes on unless ConfirmClose returns false.
    Guarded([&] { ok = ConfirmClose(); });
    if (!ok) {
        // Cleared so that a later close attempt asks the questions again.
        closing_ = false;
        e->ignore();
        return;
    }
    UnloadWindow();
    closing_ = false;
    e->accept();
}

// Brings the editor tab forward and lets pending events run before any state is saved.
void MainWindow::ShuttingDown() {
    Guarded([&] {
        SelectTab(EditTab);
        tabs_->setFocus();
        QCoreApplication::processEvents();
    });
    // The minimum size needs no hook to remove.
    const bool save = !secondInstance_ && settingsLoaded_;
    if (save)
        Guarded([&] {
            settings::WriteGroupsAndRecipientsView(place_.IniFile, groupsAndRecipientsView_);
        });
    Guarded([&] {
        for (QMenu* m : std::as_const(popups_)) m->hide();
        core::ui::CloseHelp(this);
    });
    // A second instance stops here, so it never deletes plug-ins or writes the arrangement and
    // settings files.
    if (secondInstance_) return;
    Guarded([&] {
        if (hooks_.deletePlugins) hooks_.deletePlugins();
    });
    // With no settings loaded, nothing is saved, so values never read from the file are not
    // written back over it.
    if (!save) return;
    Guarded([&] {
        const QString folder = place_.DefaultFolder + u'/';
        bars_->SaveArrangement(core::ResolveNoCase(folder, QStringLiteral("cfk410.atb")));
    });
    Guarded([&] {
        settings::SaveData(settings::GlobalSettings(), EditorFont(), CurrentLayout(), place_);
    });
}

void MainWindow::UnloadWindow() {
    ShuttingDown();
    // Set straight after ShuttingDown, so any close() reached while hiding and closing the other
    // windows is accepted without running the shutdown again.
    shutDownDone_ = true;
    Guarded([&] { hide(); });
    Guarded([&] {
        for (core::ui::ListView* l : {groupList_, recipientList_, groupsOnlyList_, sentList_})
            l->List()->Clear();
    });
    Guarded([&] {
        // The main window is skipped here because it is already being closed by the event that led
        // here.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible()) w->close();
    });
}

}  // namespace app
