// The composer on the main window, offscreen: documents saved and opened
// through the commands, the sent-messages list, attachments, the spelling
// check driven through its dialog, and a printout to PDF read back with
// pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include "testkit/ScratchFolder.h"

#include "app/Lifecycle.h"
#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "core/ui/AppIcon.h"
#include "core/ui/ListView.h"
#include "core/ui/Prompter.h"
#include "messages/Archive.h"
#include "messages/Document.h"
#include "messages/Draft.h"
#include "messages/Spelling.h"
#include "messages/ui/AttachFilesForm.h"
#include "messages/ui/Composer.h"
#include "messages/ui/SpellCheckDialog.h"
#include "settings/AppSettings.h"

using namespace messages;
using namespace messages::ui;

// Lets gtest print a QString in a failed expectation as quoted text converted by toStdString,
// rather than as an unreadable object dump.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Each test starts with a fresh scratch folder as the program folder, default settings and a
// scripted prompter. It also gets a main window whose composer is wired in by WireMessages. The
// members set here are what every test below works through.
class MessagesComposer : public ::testing::Test {
  protected:
    void SetUp() override {
        // Asserting here stops the test before the program folder or any global setting is pointed
        // at a folder that could not be made.
        ASSERT_TRUE(dir.IsValid());
        // The folder keeps its trailing slash, so names are appended directly: File("a.txt", ...)
        // writes folder + "a.txt".
        folder = dir.Dir() + QLatin1Char('/');
        core::SetProgramFolder(folder);
        // Global settings are reset to their defaults for every test so no test sees another's
        // changes; IgnoreNumbers is then set on top of the defaults.
        settings::GlobalSettings() = settings::AppSettings();
        settings::GlobalSettings().IgnoreNumbers = true;
        // Every message box and file dialog the window raises is answered from the prompter's
        // queued files and answers and recorded in its asked and shown lists, which the tests
        // inspect.
        core::ui::SetPrompter(&prompter);
        w = std::make_unique<app::MainWindow>();
        // c is the composer that WireMessages returns for this window; the tests use it only while
        // w lives, and TearDown destroys w before anything else.
        c = &app::WireMessages(*w);
        // The choosers are filled by hand, and the tests pick by these indexes: group 0 is Friends
        // and 1 is Clients; priority 0 is High, 1 Normal and 2 Low.
        w->GroupChooser()->addItems({QStringLiteral("Friends"), QStringLiteral("Clients")});
        w->PriorityChooser()->addItems(
            {QStringLiteral("High"), QStringLiteral("Normal"), QStringLiteral("Low")});
        w->PriorityChooser()->setCurrentIndex(1);
    }
    void TearDown() override {
        // The window goes before the prompter is unset, so the scripted prompter is still in place
        // for anything the window does while it is destroyed.
        w.reset();
        core::ui::SetPrompter(nullptr);
    }

    // Writes the bytes to a file in the scratch folder and returns its full path. A failed open
    // only marks the test failed through EXPECT; the path is still returned.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString p = folder + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }

    // Gives a message with every part set, for round trips. The subject and body carry words that
    // read like the document's own field names ("HTML:", "SUBJECT:", "MESSAGE:"), so an equal
    // Content after reopening shows they stayed text.
    void Fill() {
        w->GroupChooser()->setCurrentIndex(1);
        w->PriorityChooser()->setCurrentIndex(2);
        w->SubjectBox()->setText(QStringLiteral("Spring news HTML: ALTMESSAGE: "));
        w->BodyEditor()->setPlainText(
            QStringLiteral("Dear !*FIRST_NAME*!,\nSUBJECT: not this\nMESSAGE: nor this\n\nBye"));
        w->HtmlBox()->setText(File(QStringLiteral("news.html"), "<p>hi</p>"));
        // 1536 bytes shows later as "1.5 KB" (1536 / 1024 = 1.5); the comma and space in the name
        // test that such a name survives the document format.
        c->SetAttachments({File(QStringLiteral("Smith, John.pdf"), QByteArray(1536, 'x')),
                           File(QStringLiteral("b.txt"), "b")});
    }

    // Owns the temporary folder that becomes the program folder; it is declared first, so it
    // outlives the window that uses it.
    testkit::ScratchFolder dir;
    QString folder;
    core::ui::ScriptedPrompter prompter;
    std::unique_ptr<app::MainWindow> w;
    Composer* c = nullptr;
    // Path the tests queue as the file dialog's answer for saving and opening.
    QString savePath;
};

}  // namespace

TEST_F(MessagesComposer, SavedDocumentOpensToTheSameComposer) {
    Fill();
    const MessageContent before = c->Content();
    savePath = folder + QStringLiteral("letter.fkx");
    // The save dialog's answer is queued before the command; the prompter hands it out when the
    // dialog is asked for.
    prompter.files.push_back(savePath);
    w->Dispatcher().Dispatch(QStringLiteral("ID_Save"));
    ASSERT_TRUE(QFile::exists(savePath));
    EXPECT_FALSE(w->MessageModified());
    // The document name is the saved path without its extension: "letter.fkx" gives folder +
    // "letter".
    EXPECT_EQ(c->CurrentDocumentName(), folder + QStringLiteral("letter"));

    // No save-first question comes here, because the save just cleared the modified flag and no
    // answer is queued.
    w->Dispatcher().Dispatch(QStringLiteral("ID_New"));
    EXPECT_TRUE(w->SubjectBox()->text().isEmpty());
    EXPECT_TRUE(w->BodyEditor()->toPlainText().isEmpty());
    EXPECT_EQ(w->AttachmentChooser()->count(), 0);
    EXPECT_EQ(w->GroupChooser()->currentIndex(), 1);  // group and priority stay
    // The group is moved away so that reopening has to bring Clients back from the document.
    w->GroupChooser()->setCurrentIndex(0);

    prompter.files.push_back(savePath);
    w->Dispatcher().Dispatch(QStringLiteral("ID_Open"));
    // Content compares group, priority, subject, body, HTML file and attachments together, so one
    // check covers the whole round trip.
    EXPECT_EQ(c->Content(), before);
    EXPECT_EQ(w->AttachmentChooser()->itemText(0), QStringLiteral("Smith, John.pdf  (1.5 KB)"));
    EXPECT_FALSE(w->MessageModified());
    // Opening clears the document name: the next save proposes only ".fkx".
    prompter.files.push_back(savePath);
    w->Dispatcher().Dispatch(QStringLiteral("ID_Save"));
    // Three file dialogs in all: the first save, the open and this save.
    ASSERT_EQ(prompter.asked.size(), 3u);
    EXPECT_EQ(prompter.asked.back().dialog, core::ui::ScriptedPrompter::FileDialog::Save);
    // With the document name cleared, the proposed path is only the extension, so its file name
    // reads ".fkx".
    EXPECT_EQ(QFileInfo(prompter.asked.back().folder).fileName(), QStringLiteral(".fkx"));
    // No message box came up at any step: no save-first question and no error.
    EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MessagesComposer, ControlsAndTheDraftFollowEachOther) {
    // d is the composer's draft. Its setters move values into the controls, and edits in the
    // controls move back into the draft.
    Draft& d = c->Draft();
    // What the program puts into the draft shows in the controls.
    d.SetSubject(QStringLiteral("From the draft"));
    // The CRLF pair becomes a single newline in both the editor and the draft, as the next checks
    // show.
    d.SetBody(QStringLiteral("one\r\ntwo"));
    d.SetHtmlFile(folder + QStringLiteral("page.html"));
    d.SetGroup(QStringLiteral("Clients"));
    d.SetPriority(Priority::Low);
    const QString a = File(QStringLiteral("a.txt"), "a");
    d.SetAttachments({a});
    EXPECT_EQ(w->SubjectBox()->text(), QStringLiteral("From the draft"));
    EXPECT_EQ(w->BodyEditor()->toPlainText(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(d.Body(), QStringLiteral("one\ntwo"));
    EXPECT_EQ(w->HtmlBox()->text(), folder + QStringLiteral("page.html"));
    EXPECT_EQ(w->GroupChooser()->currentText(), QStringLiteral("Clients"));
    // Priority::Low lands on index 2 because the fixture filled High, Normal, Low in that order.
    EXPECT_EQ(w->PriorityChooser()->currentIndex(), 2);
    ASSERT_EQ(w->AttachmentPaths()->count(), 1);
    EXPECT_EQ(w->AttachmentPaths()->itemText(0), a);
    // A file under a kilobyte shows its size in bytes, next to the name.
    EXPECT_EQ(w->AttachmentChooser()->itemText(0), QStringLiteral("a.txt  (1 bytes)"));
    // A group the chooser does not offer is not taken.
    d.SetGroup(QStringLiteral("Gone"));
    EXPECT_EQ(d.Group(), QStringLiteral("Clients"));
    EXPECT_EQ(w->GroupChooser()->currentText(), QStringLiteral("Clients"));

    // What the user types and chooses goes into the draft.
    w->SubjectBox()->setText(QStringLiteral("Typed"));
    // The cursor is moved to the end so that the "!" is appended, giving "one\ntwo!".
    w->BodyEditor()->moveCursor(QTextCursor::End);
    w->BodyEditor()->insertPlainText(QStringLiteral("!"));
    w->HtmlBox()->clear();
    w->GroupChooser()->setCurrentIndex(0);
    w->PriorityChooser()->setCurrentIndex(0);
    EXPECT_EQ(d.Subject(), QStringLiteral("Typed"));
    EXPECT_EQ(d.Body(), QStringLiteral("one\ntwo!"));
    EXPECT_TRUE(d.HtmlFile().isEmpty());
    EXPECT_EQ(d.Group(), QStringLiteral("Friends"));
    EXPECT_EQ(d.Priority(), Priority::High);
    // A group list filled anew (the groups subsystem) keeps the draft on the chooser's.
    w->GroupChooser()->clear();
    EXPECT_TRUE(d.Group().isEmpty());
    EXPECT_EQ(c->Content().group, QString::fromLatin1(kNoGroups));
    // Refilling selects the first item, Friends, and the draft follows the chooser again.
    w->GroupChooser()->addItems({QStringLiteral("Friends"), QStringLiteral("Clients")});
    EXPECT_EQ(d.Group(), QStringLiteral("Friends"));

    // Typing in the body marks the message modified; undoing it back to the
    // saved text does not leave it so.
    w->SetMessageModified(false);
    w->BodyEditor()->insertPlainText(QStringLiteral("x"));
    EXPECT_TRUE(w->MessageModified());
    EXPECT_TRUE(d.Modified());
    // Undoing the only edit since the flag was cleared returns the body to "one\ntwo!", and both
    // the window and the draft then read as unmodified.
    w->BodyEditor()->undo();
    EXPECT_EQ(d.Body(), QStringLiteral("one\ntwo!"));
    EXPECT_FALSE(d.Modified());
    // An edit of the subject keeps it modified through the body's undo.
    w->SubjectBox()->setText(QStringLiteral("Typed again"));
    w->BodyEditor()->insertPlainText(QStringLiteral("y"));
    w->BodyEditor()->undo();
    EXPECT_TRUE(w->MessageModified());
    // A text put into the editor, or loaded into the draft, is no edit.
    w->BodyEditor()->setPlainText(QStringLiteral("put in"));
    EXPECT_EQ(d.Body(), QStringLiteral("put in"));
    EXPECT_FALSE(w->MessageModified());
    // Neither a subject set through the draft nor a body loaded with LoadBody leaves the window
    // modified, as the check below asserts.
    d.SetSubject(QStringLiteral("edited"));
    d.LoadBody(QStringLiteral("loaded"));
    EXPECT_EQ(w->BodyEditor()->toPlainText(), QStringLiteral("loaded"));
    EXPECT_FALSE(w->MessageModified());
}

TEST_F(MessagesComposer, DamagedOrForeignDocumentsOpenWithoutHarm) {
    Fill();
    // The flag is cleared so that the opens below do not first ask to save Fill's message; no
    // answer is queued for such a question.
    w->SetMessageModified(false);
    // Garbage gives an empty composer.
    prompter.files.push_back(
        File(QStringLiteral("broken.fkx"), QByteArray("\x00\x01\xff garbage", 12)));
    w->Dispatcher().Dispatch(QStringLiteral("ID_Open"));
    EXPECT_TRUE(w->SubjectBox()->text().isEmpty());
    EXPECT_TRUE(w->BodyEditor()->toPlainText().isEmpty());
    EXPECT_TRUE(w->HtmlBox()->text().isEmpty());
    EXPECT_EQ(w->AttachmentPaths()->count(), 0);
    // A group that no longer exists keeps the selection; priority "2" is Low.
    w->GroupChooser()->setCurrentIndex(1);
    prompter.files.push_back(
        File(QStringLiteral("old.fkx"),
             "GROUP: Gone\r\nSUBJECT: Old\r\nPRIORITY: 0\r\nMESSAGE: text only\r\n"));
    w->Dispatcher().Dispatch(QStringLiteral("ID_Open"));
    EXPECT_EQ(w->GroupChooser()->currentText(), QStringLiteral("Clients"));
    EXPECT_EQ(w->PriorityChooser()->currentIndex(), 0);
    EXPECT_EQ(w->BodyEditor()->toPlainText(), QStringLiteral("text only"));
    // An HTML file becomes the body, markup included.
    prompter.files.push_back(File(QStringLiteral("page.html"), "<b>bold</b>"));
    w->Dispatcher().Dispatch(QStringLiteral("ID_Open"));
    EXPECT_EQ(w->BodyEditor()->toPlainText(), QStringLiteral("<b>bold</b>"));
    EXPECT_TRUE(w->SubjectBox()->text().isEmpty());
    // A modified message asks first; Cancel keeps everything.
    w->BodyEditor()->insertPlainText(QStringLiteral("unsaved"));
    // The queued Cancel answers the save-first question, and ID_New then changes nothing.
    prompter.answers.push_back(QMessageBox::Cancel);
    w->Dispatcher().Dispatch(QStringLiteral("ID_New"));
    EXPECT_EQ(w->BodyEditor()->toPlainText(), QStringLiteral("unsaved<b>bold</b>"));
    EXPECT_EQ(prompter.shown.back().text,
              QStringLiteral("Do you want to save this message first?"));
}

TEST_F(MessagesComposer, SentMessagesListArchivesOpensAndDeletes) {
    const QString sent = SentMessagesFolder(folder, true);
    MessageContent m;
    m.subject = QStringLiteral("First");
    m.body = QStringLiteral("one");
    // Numbers 0 and 2 are written and 1 is left free; the save below takes i000000001, the free
    // number, as the check after it shows.
    ASSERT_TRUE(WriteDocument(sent + QStringLiteral("i000000000.fkm"),
                              FormatDocument(m, QDateTime::currentDateTime().addDays(-2), true),
                              nullptr));
    m.subject = QStringLiteral("Third");
    ASSERT_TRUE(WriteDocument(sent + QStringLiteral("i000000002.fkm"),
                              FormatDocument(m, QDateTime::currentDateTime().addDays(-1), true),
                              nullptr));
    // LoadMessages reads the archive folder into the list, and SortMessages puts the newest first,
    // so "Third" (one day old) is row 0.
    c->LoadMessages();
    c->SortMessages();
    core::ui::ListView* list = w->SentList();
    ASSERT_EQ(list->List()->Count(), 2);
    // Column 3 holds the subject, and column 2 the group.
    EXPECT_EQ(list->List()->Cell(0, 3), QStringLiteral("Third"));

    Fill();
    // The message is archived under the group name given, and saving clears the modified flag.
    ASSERT_TRUE(c->SaveSentMessage(QStringLiteral("Friends")));
    EXPECT_TRUE(QFile::exists(sent + QStringLiteral("i000000001.fkm")));
    EXPECT_FALSE(w->MessageModified());
    // Resorting puts the message just saved, dated now, at row 0 ahead of the two older ones.
    c->SortMessages();
    ASSERT_EQ(list->List()->Count(), 3);
    EXPECT_EQ(list->List()->Cell(0, 2), QStringLiteral("Friends"));
    EXPECT_EQ(list->List()->Cell(0, 3), c->Content().subject);

    // Open the oldest from the list.
    w->Dispatcher().Dispatch(QStringLiteral("ID_New"));
    // Row 2 is the oldest, "First", dated two days back.
    list->SetSelectedRow(2);
    // Opening from the list loads the message and switches to the edit tab.
    w->Dispatcher().Dispatch(QStringLiteral("cmdOpenMsg"));
    EXPECT_EQ(w->SubjectBox()->text(), QStringLiteral("First"));
    EXPECT_EQ(w->CurrentTab(), app::MainWindow::EditTab);

    // Delete all three; No keeps the entry.
    prompter.answers.push_back(QMessageBox::No);
    list->SetSelectedRow(0);
    w->Dispatcher().Dispatch(QStringLiteral("Command9"));
    EXPECT_EQ(list->List()->Count(), 3);
    // Each pass uses up one queued Yes; row 0 is selected again each time because the rows move up
    // after a deletion.
    for (int i = 0; i < 3; ++i) {
        prompter.answers.push_back(QMessageBox::Yes);
        list->SetSelectedRow(0);
        w->Dispatcher().Dispatch(QStringLiteral("Command9"));
    }
    EXPECT_EQ(list->List()->Count(), 0);
    EXPECT_TRUE(QDir(sent).entryList(QDir::Files).isEmpty());
    // With the list empty no question is asked and no answer is used; a notice is shown instead.
    w->Dispatcher().Dispatch(QStringLiteral("Command9"));
    EXPECT_EQ(prompter.shown.back().text, QStringLiteral("There are no messages to delete."));
}

TEST_F(MessagesComposer, MessageHistoryShowsWholeDatesAndNoEmptyUnlabeledColumns) {
    core::ui::UseDesktopIconTheme();
    // The archive folder is made by hand here, under the name "Sent Messages".
    const QString sent = folder + QStringLiteral("Sent Messages/");
    QDir().mkpath(sent);
    MessageContent m;
    m.group = QStringLiteral("Customers of the spring season");
    m.subject = QStringLiteral("Spring offer");
    m.body = QStringLiteral("one");
    ASSERT_TRUE(WriteDocument(
        sent + QStringLiteral("i000000000.fkm"),
        FormatDocument(m, QDateTime(QDate(2026, 12, 24), QTime(23, 59)), true), nullptr));
    c->LoadMessages();
    // The window is shown and events processed, so the columns have real widths from the layout
    // before they are measured.
    w->SelectTab(app::MainWindow::HistoryTab);
    w->resize(860, 660);
    w->show();
    QCoreApplication::processEvents();
    core::ui::ListView* list = w->SentList();
    // Collects visible columns whose header is empty and where no row shows a picture: such a
    // column would be a blank strip in the history.
    auto emptyUnlabeled = [&] {
        QList<int> columns;
        const core::ui::ListModel* l = list->List();
        for (int col = 0; col < l->columnCount(); ++col) {
            // Hidden columns and columns with a header label are left out of the count.
            if (list->isColumnHidden(col) ||
                !l->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty())
                continue;
            bool pictures = false;
            for (int r = 0; r < l->rowCount(); ++r)
                pictures |= !l->data(l->index(r, col), Qt::DecorationRole).isNull();
            if (!pictures) columns << col;
        }
        return columns;
    };
    EXPECT_EQ(emptyUnlabeled(), QList<int>());
    // Column 0 holds the attachment mark, and it is hidden while no row has attachments.
    EXPECT_TRUE(list->isColumnHidden(0));  // no message has attachments
    const QFontMetrics fm(list->font());
    // The group (2) and date (4) columns must be at least as wide as their text; the long group
    // name makes this a real test.
    for (int col : {2, 4}) {
        const QString text = list->List()->Cell(0, col);
        EXPECT_GE(list->columnWidth(col), fm.horizontalAdvance(text)) << text.toStdString();
    }
    EXPECT_TRUE(list->List()->Cell(0, 4).contains(QStringLiteral("59")));  // the time as well

    // A message with attachments brings the attachment mark.
    Fill();
    ASSERT_TRUE(c->SaveSentMessage(QStringLiteral("Friends")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->isColumnHidden(0));
    EXPECT_EQ(emptyUnlabeled(), QList<int>());
}

TEST_F(MessagesComposer, AttachmentsDialogResultsAndVanishedFiles) {
    const QString a = File(QStringLiteral("a.txt"), "a");
    const QString gone = folder + QStringLiteral("gone.txt");
    // The dialog hook stands in for the attachments dialog: it gets the current list, edits it in
    // place, and returning true means OK.
    c->Dialogs().attachments = [&](QWidget*, QStringList& paths) {
        EXPECT_TRUE(paths.isEmpty());
        // gone.txt is never written, and the composer keeps only the paths that exist, leaving
        // just a.
        paths = {a, gone};
        return true;
    };
    w->SetMessageModified(false);
    w->Dispatcher().Dispatch(QStringLiteral("cmdAttach"));
    EXPECT_EQ(c->AttachmentPaths(), QStringList{a});
    // An accepted change to the attachments marks the message modified.
    EXPECT_TRUE(w->MessageModified());
    // Cancel hands back the list as it was and leaves the flag alone.
    w->SetMessageModified(false);
    // Returning false is Cancel; the hook first sees the list as it is now, just a.
    c->Dialogs().attachments = [&](QWidget*, QStringList& paths) {
        EXPECT_EQ(paths, QStringList{a});
        return false;
    };
    // ID_FileAttachments reaches the same dialog as cmdAttach.
    w->Dispatcher().Dispatch(QStringLiteral("ID_FileAttachments"));
    EXPECT_EQ(c->AttachmentPaths(), QStringList{a});
    EXPECT_FALSE(w->MessageModified());
}

TEST_F(MessagesComposer, AttachFilesFormAddsOnceRemovesAndCancels) {
    const QString a = File(QStringLiteral("a.txt"), "a");
    File(QStringLiteral("b.txt"), "bb");
    // The form starts with a in its list.
    AttachFilesForm f({a});
    f.SetFolder(dir.Dir());
    // The folder view loads its listing asynchronously, so selection is retried up to 200 times
    // with 20 ms of events each, about four seconds, until b.txt can be selected.
    for (int i = 0; i < 200 && !f.SelectFile(QStringLiteral("b.txt")); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // the folder loads
    f.AddSelected();
    // The second add of the same file is refused with a notice, and the list keeps one b.txt.
    f.AddSelected();
    EXPECT_EQ(f.CurrentList(), (QStringList{a, folder + QStringLiteral("b.txt")}));
    EXPECT_EQ(prompter.shown.back().text, QStringLiteral("This file already exists in the list"));
    // Row 0 is a, the file the form started with.
    f.AttachmentList()->setCurrentRow(0);
    f.RemoveSelected();
    EXPECT_EQ(f.CurrentList(), QStringList{folder + QStringLiteral("b.txt")});
    f.ClearList();
    EXPECT_TRUE(f.CurrentList().isEmpty());
    // reject makes result() hand back the list given to the constructor, whatever was changed
    // since.
    f.reject();
    EXPECT_EQ(f.result(), QStringList{a});  // Cancel hands back the list as it was
}

TEST_F(MessagesComposer, SpellingDialogChangesOneWordAndAddsTheOther) {
    // The test fails rather than skips when no dictionary is found, so a missing dependency does
    // not go unseen.
    if (SystemEnglishDictionary().isEmpty())
        GTEST_FAIL()
            << "no English Hunspell dictionary: tools/install-deps.sh installs hunspell-en-us";
    w->SubjectBox()->setText(QStringLiteral("Hello"));
    w->BodyEditor()->setPlainText(QStringLiteral("The qick brown fox meets Zorbulon today."));
    // Misspelt words are underlined as they are typed; web addresses are links.
    w->BodyEditor()->moveCursor(QTextCursor::End);
    // Typing through insertPlainText runs the live check: the added words give a line with a web
    // address in it.
    w->BodyEditor()->insertPlainText(QStringLiteral(" See https://example.org/x"));
    QStringList underlined, links;
    // The text is one block with no line break, so each format range's start and length index
    // straight into this block's text.
    const QString line = w->BodyEditor()->document()->firstBlock().text();
    for (const QTextLayout::FormatRange& r :
         w->BodyEditor()->document()->firstBlock().layout()->formats()) {
        if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            underlined << line.mid(r.start, r.length);
        if (r.format.isAnchor()) links << line.mid(r.start, r.length);
    }
    // Only the two misspelt words are underlined; the words inside the web address are not.
    EXPECT_EQ(underlined, (QStringList{QStringLiteral("qick"), QStringLiteral("Zorbulon")}));
    EXPECT_EQ(links, QStringList{QStringLiteral("https://example.org/x")});
    // The text is reset so the address is gone before the dialog-driven check.
    w->BodyEditor()->setPlainText(QStringLiteral("The qick brown fox meets Zorbulon today."));
    QStringList asked;
    // The hook answers the dialog for each misspelt word in turn: Change to "quick" for "qick",
    // Add for everything else.
    c->Dialogs().spelling = [&](SpellCheckDialog& d) {
        asked << d.Word();
        if (d.Word() == u"qick") {
            EXPECT_TRUE(d.Suggestions().contains(QStringLiteral("quick")));
            d.SetChangeTo(QStringLiteral("quick"));
            return int(SpellCheckDialog::Change);
        }
        return int(SpellCheckDialog::Add);
    };
    w->Dispatcher().Dispatch(QStringLiteral("ID_SpellCheck"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("qick"), QStringLiteral("Zorbulon")}));
    // Only "qick" is replaced; the added word stays as it was.
    EXPECT_EQ(w->BodyEditor()->toPlainText(),
              QStringLiteral("The quick brown fox meets Zorbulon today."));
    QFile custom(folder + QStringLiteral("custom.dct"));
    ASSERT_TRUE(custom.open(QIODevice::ReadOnly));
    // The added word is written to custom.dct in the program folder with a CRLF line end.
    EXPECT_EQ(custom.readAll(), QByteArray("Zorbulon\r\n"));
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().text, QStringLiteral("Spell Checking has completed"));
    // The empty dictionary setting now names fk_ae.dct in the data folder.
    EXPECT_EQ(settings::GlobalSettings().Dictionary, folder + QStringLiteral("fk_ae.dct"));

    // A second check finds nothing; the added word is known from custom.dct.
    c->ResetSpeller();
    asked.clear();
    w->Dispatcher().Dispatch(QStringLiteral("ID_SpellCheck"));
    EXPECT_TRUE(asked.isEmpty());

    // Cancelling the subject skips the body, before a send without the message.
    w->SubjectBox()->setText(QStringLiteral("Helo"));
    // The number of shown messages is taken here to prove that a cancelled check before sending
    // shows no completion notice.
    const size_t before = prompter.shown.size();
    c->Dialogs().spelling = [&](SpellCheckDialog& d) {
        asked << d.Word();
        return int(SpellCheckDialog::Cancel);
    };
    // In the BeforeSend state a Cancel on the subject ends the whole check: the body's words are
    // never asked, the state becomes Cancelled and CheckSpelling returns false.
    c->SetSpellState(SpellState::BeforeSend);
    EXPECT_FALSE(c->CheckSpelling());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Helo")});
    EXPECT_EQ(c->CurrentSpellState(), SpellState::Cancelled);
    EXPECT_EQ(prompter.shown.size(), before);
}

TEST_F(MessagesComposer, PrintsToPdfWithHeaderGroupSubjectAndAttachments) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_FAIL() << "pdftotext is not installed: tools/install-deps.sh installs poppler-utils";
    w->GroupChooser()->setCurrentIndex(0);
    w->SubjectBox()->setText(QStringLiteral("Quarterly report"));
    QStringList body;
    for (int i = 1; i <= 100; ++i)
        body << QStringLiteral("Line %1").arg(i, 3, 10, QLatin1Char('0'));
    w->BodyEditor()->setPlainText(body.join(QLatin1Char('\n')));
    const QString att = File(QStringLiteral("data.xls"), "x");
    // One attachment makes the printout end with its listing after the body.
    c->SetAttachments({att});
    const QString pdf = folder + QStringLiteral("out.pdf");
    // The printer writes a PDF file, and the print hook returns true without touching it, so the
    // output goes to this path.
    c->Printer().setOutputFormat(QPrinter::PdfFormat);
    c->Printer().setOutputFileName(pdf);
    c->Dialogs().print = [](QWidget*, QPrinter&) { return true; };  // the file as chosen
    w->Dispatcher().Dispatch(QStringLiteral("ID_Print"));
    ASSERT_TRUE(QFile::exists(pdf));
    // With KEEP_PDF set, the printout is also copied out of the scratch folder for a look by hand.
    if (qEnvironmentVariableIsSet("KEEP_PDF"))
        QFile::copy(pdf, QStringLiteral("/tmp/composer-print.pdf"));

    // Runs pdftotext with -layout on page n alone, writing to standard output, and waits at most
    // 30 seconds.
    auto page = [&](int n) {
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(n),
                            QStringLiteral("-l"), QString::number(n), pdf, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        // Compatibility form: a font with ligatures prints "oﬀer" for "offer".
        return QString::fromUtf8(p.readAllStandardOutput())
            .normalized(QString::NormalizationForm_KC);
    };
    // Page 3 is read as well, to show the printout ends on page 2.
    const QString p1 = page(1), p2 = page(2), p3 = page(3);
    EXPECT_TRUE(p1.contains(QStringLiteral("Quarterly report -:- Corvane Flockpost")));
    // The page number is part of each page's header line.
    EXPECT_TRUE(p1.contains(QStringLiteral("-:- Page 1")));
    EXPECT_TRUE(p1.contains(QStringLiteral("To Group: Friends")));
    EXPECT_TRUE(p1.contains(QStringLiteral("Subject: Quarterly report")));
    // 57 lines on the first page: six lines of heading, then 51 of the body.
    EXPECT_TRUE(p1.contains(QStringLiteral("Line 051")));
    EXPECT_FALSE(p1.contains(QStringLiteral("Line 052")));
    EXPECT_TRUE(p2.contains(QStringLiteral("-:- Page 2")));
    EXPECT_TRUE(p2.contains(QStringLiteral("Line 052")));
    EXPECT_TRUE(p2.contains(QStringLiteral("Line 100")));
    // 51 + 58 lines > 100 body lines: the blank line, "Attachments: " and the path follow.
    EXPECT_TRUE(p2.contains(QStringLiteral("Attachments:")));
    EXPECT_TRUE(p2.contains(att));
    // The second page holds 49 body lines (52 to 100) plus the blank line, "Attachments:" and the
    // path, 52 lines in all, well under its 58, so nothing reaches page 3.
    EXPECT_TRUE(p3.trimmed().isEmpty());
}

TEST_F(MessagesComposer, WithoutAPrinterPrintOffersAPdfFileAndAFailureLeavesNothingStuck) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_FAIL() << "pdftotext is not installed: tools/install-deps.sh installs poppler-utils";
    // With no printer, printing prepares a PDF file named after the subject, as the checks on the
    // proposed name below show.
    c->Dialogs().hasPrinter = [] { return false; };
    w->GroupChooser()->setCurrentIndex(0);
    w->SubjectBox()->setText(QStringLiteral("Spring offer"));
    w->BodyEditor()->setPlainText(QStringLiteral("Dear friends,\nthe spring offer is here."));
    // What the print dialog is opened on, and the file the user then names in it.
    struct Shown {
        QPrinter::OutputFormat format;
        QString proposed;
    };
    QList<Shown> shown;
    QString answer;
    // The hook records the proposal, then puts the scripted answer in as though the user had typed
    // it in the dialog.
    c->Dialogs().print = [&](QWidget*, QPrinter& p) {
        shown.append({p.outputFormat(), p.outputFileName()});
        p.setOutputFileName(answer);
        return true;
    };
    // The named folder does not exist, so writing the PDF fails and a critical message starting
    // "Print Error: " is shown.
    const QString bad = folder + QStringLiteral("no such folder/out.pdf");
    const QString good = folder + QStringLiteral("offer.pdf");
    answer = bad;
    w->Dispatcher().Dispatch(QStringLiteral("ID_Print"));
    ASSERT_FALSE(prompter.shown.empty());
    EXPECT_EQ(prompter.shown.back().icon, QMessageBox::Critical);
    EXPECT_TRUE(prompter.shown.back().text.startsWith(QStringLiteral("Print Error: ")));
    // The second attempt must still propose "Spring offer.pdf" rather than the path that failed,
    // and it must write the file.
    answer = good;
    w->Dispatcher().Dispatch(QStringLiteral("ID_Print"));
    ASSERT_EQ(shown.size(), 2);
    for (const Shown& s : shown) {
        // Each time a PDF file named after the subject: the failed name is not kept.
        EXPECT_EQ(s.format, QPrinter::PdfFormat);
        EXPECT_EQ(QFileInfo(s.proposed).fileName(), QStringLiteral("Spring offer.pdf"));
    }
    ASSERT_TRUE(QFile::exists(good));
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-layout"), good, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text =
        QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    EXPECT_TRUE(text.contains(QStringLiteral("Spring offer -:- Corvane Flockpost")));
    EXPECT_TRUE(text.contains(QStringLiteral("the spring offer is here.")));
}

TEST_F(MessagesComposer, CommandLineDocumentOpensInTheComposer) {
    Fill();
    const MessageContent before = c->Content();
    // The upper-case ".FKX" shows that the check for a document ignores case.
    savePath = folder + QStringLiteral("Cmd.FKX");
    prompter.files.push_back(savePath);
    // SaveMessage takes the queued path as the save dialog's answer.
    c->SaveMessage();
    // No save-first question comes here, because the message was just saved.
    w->Dispatcher().Dispatch(QStringLiteral("ID_New"));
    // A path ending in "fkx" in any case is a document.
    app::Startup::ProcessCommandLine(*w, savePath);
    EXPECT_EQ(c->Content(), before);
    EXPECT_FALSE(w->MessageModified());
    // Any other file's text becomes the body, and nothing else changes.
    const QString text = File(QStringLiteral("notes.txt"), "SUBJECT: not a subject\nplain");
    app::Startup::ProcessCommandLine(*w, text);
    EXPECT_EQ(w->BodyEditor()->toPlainText(), QStringLiteral("SUBJECT: not a subject\nplain"));
    EXPECT_TRUE(w->SubjectBox()->text().isEmpty());
    EXPECT_EQ(w->AttachmentPaths()->count(), 0);
    // A quoted path does not end in "fkx": it is read as text, fails, and leaves an empty body.
    app::Startup::ProcessCommandLine(*w, u'"' + savePath + u'"');
    EXPECT_TRUE(w->BodyEditor()->toPlainText().isEmpty());
}
