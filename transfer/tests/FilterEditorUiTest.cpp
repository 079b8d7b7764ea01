// The filter editor windows and the list editor, driven as a user would:
// choose a field and a comparison, type a value, press OK; the messages they
// show are answered by a scripted prompter, so nothing blocks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include "testkit/ScratchFolder.h"

#include "core/ui/Prompter.h"
#include "transfer/ui/FilterEditorDialog.h"
#include "transfer/ui/FilterListEditor.h"

using namespace transfer;
using core::ui::Prompter;
using namespace transfer::ui;

namespace {

// What the prompter showed: "warning: text", "information: text", "error: text".
QStringList Shown(const core::ui::ScriptedPrompter& p) {
    // Any icon other than warning or information is reported as "error: ".
    QStringList out;
    for (const auto& m : p.shown) {
        const char* kind = m.icon == QMessageBox::Warning       ? "warning: "
                           : m.icon == QMessageBox::Information ? "information: "
                                                                : "error: ";
        out << kind + m.text;
    }
    return out;
}

// The file dialogs it showed: "title | folder | filter".
QStringList Dialogs(const core::ui::ScriptedPrompter& p) {
    QStringList out;
    // One entry per file dialog the prompter was asked to show, in order.
    for (const auto& d : p.asked) out << d.title + " | " + d.folder + " | " + d.filter;
    return out;
}

class TransferFilterUi : public ::testing::Test {
  protected:
    // A missing child fails the test without stopping it, and null is returned.
    template <class T>
    static T* Child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Fills the active row the way a user does and presses OK.
    static void Fill(QWidget* dialog, int row, const QString& field, const QString& comparison,
                     const QString& value) {
        // Row 1 holds the include controls and row 2 the ignore controls, so "cboField" + "1"
        // names the include field box.
        const QByteArray n = QByteArray::number(row);
        auto* f = Child<QComboBox>(dialog, "cboField" + n);
        auto* c = Child<QComboBox>(dialog, "cboComparison" + n);
        auto* v = Child<QLineEdit>(dialog, "txtValue" + n);
        // findText needs the exact item text; an unknown text gives -1 and clears the choice.
        f->setCurrentIndex(f->findText(field));
        c->setCurrentIndex(c->findText(comparison));
        v->clear();
        // The value is typed key by key, as a user would, so the line edit's own signals fire.
        QTest::keyClicks(v, value);
    }
    static void PressOk(QWidget* dialog) {
        QTest::mouseClick(Child<QPushButton>(dialog, "cmdOK"), Qt::LeftButton);
    }

    // Records each message and file dialog, and answers file dialogs from its files list in order.
    core::ui::ScriptedPrompter prompter;
};

}  // namespace

TEST_F(TransferFilterUi, SendFilterEditorBuildsRulesAndShowsItsMessages) {
    FilterList list;
    frmImportFilters dialog(EditorContext::SendFilters, list, prompter);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), u"Create a new Send Filter");
    EXPECT_EQ(Child<QRadioButton>(&dialog, "optInclude")->text(),
              u"Only Send to recipients where the following criteria is met:");
    auto* field1 = Child<QComboBox>(&dialog, "cboField1");
    // The send editor offers all 20 recipient fields.
    EXPECT_EQ(field1->count(), 20);
    EXPECT_EQ(field1->currentText(), u"Email Address");
    EXPECT_EQ(Child<QComboBox>(&dialog, "cboComparison1")->currentText(), u"Equals");
    EXPECT_EQ(Child<QComboBox>(&dialog, "cboField2")->currentText(), u"Email Address");
    // The ignore row stays disabled while the include option is selected.
    EXPECT_FALSE(Child<QLineEdit>(&dialog, "txtValue2")->isEnabled());

    // An empty value with "Contains" is refused; the dialog stays open.
    Fill(&dialog, 1, "City", "Contains", "");
    // An empty value with Contains is refused.
    PressOk(&dialog);
    EXPECT_EQ(Shown(prompter), QStringList{"warning: " + QString(texts::kNeedValue)});
    EXPECT_EQ(prompter.shown[0].caption, "Flockpost");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), Child<QLineEdit>(&dialog, "txtValue1"));
    EXPECT_TRUE(list.IsEmpty());

    // The spaces around the value are trimmed away; the include form has two spaces after the
    // field.
    Fill(&dialog, 1, "City", "Contains", "  Leeds ");
    PressOk(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(list.Rules(), QStringList{"Send where 'City'  Contains 'Leeds'"});
}

TEST_F(TransferFilterUi, IgnoreRowCaseBoxAndDuplicates) {
    // The list starts with a case-sensitive ignore rule whose value holds an apostrophe.
    FilterList list({"IGNORE where 'Last Name' Equals 'O'Brien' -CS"});
    frmImportFilters dialog(EditorContext::SendFilters, list, prompter);
    dialog.show();
    QTest::mouseClick(Child<QRadioButton>(&dialog, "optIgnore"), Qt::LeftButton);
    EXPECT_TRUE(Child<QRadioButton>(&dialog, "optIgnore")->isChecked());
    EXPECT_FALSE(Child<QComboBox>(&dialog, "cboField1")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(&dialog, "cboField2")->isEnabled());

    Fill(&dialog, 2, "Last Name", "Equals", "O'Brien");
    Child<QCheckBox>(&dialog, "chkCaseSensitive")->setChecked(true);
    // With the case box checked, the built text equals the existing rule, so it is reported as a
    // duplicate.
    PressOk(&dialog);
    EXPECT_EQ(Shown(prompter), QStringList{"information: " + QString(texts::kDuplicate)});
    EXPECT_TRUE(dialog.isVisible());

    // Without the case box it is another rule.
    Child<QCheckBox>(&dialog, "chkCaseSensitive")->setChecked(false);
    // Without " -CS" the text differs, so it is accepted and appended.
    PressOk(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(list.Rules().last(), u"IGNORE where 'Last Name' Equals 'O'Brien'");
}

TEST_F(TransferFilterUi, ContextsGiveCaptionsFieldsAndPrefixes) {
    using Open = std::function<std::unique_ptr<FilterEditorDialog>(FilterList&, Prompter&)>;
    // Each row opens one editor context and lists the caption, include text, offered fields and
    // the rule that OK should store.
    const struct {
        const char* context;
        Open open;
        const char* caption;
        const char* includeText;
        QStringList fields;
        const char *field, *comparison, *value;
        const char* rule;  // what OK stores
    } cases[] = {
        {"exclusion import",
         [](FilterList& l, Prompter& p) {
             return std::make_unique<frmImportFilters>(EditorContext::ExclusionImport, l, p);
         },
         "Create a new Import Filter",
         "ONLY Import recipients where the following criteria is met:",
         {"Email Address"},
         "Email Address",
         "Ends with",
         ".org",
         "Import where 'Email Address'  Ends with '.org'"},
        {"import wizard",
         [](FilterList& l, Prompter& p) {
             // The wizard is given ImportFilterFields(true), so Full Name Macro replaces the four
             // name fields.
             return std::make_unique<frmImportFilters>(EditorContext::ImportWizard, l, p, nullptr,
                                                       ImportFilterFields(true));
         },
         "Create a new Import Filter",
         "ONLY Import recipients where the following criteria is met:", ImportFilterFields(true),
         "Full Name Macro", "Contains", "Ann", "Import where 'Full Name Macro'  Contains 'Ann'"},
        {"group export",
         [](FilterList& l, Prompter& p) {
             // Full Name and Date Added are left out of the export fields, so City alone is
             // offered.
             return std::make_unique<frmExportFilter>(
                 GroupExportFilterFields({"Full Name", "City", "Date Added"}), l, p);
         },
         "Create an Export Filter",
         "ONLY Export recipients where the following criteria is met:",
         {"City"},
         "City",
         "Starts with",
         "Le",
         "Export where 'City'  Starts with 'Le'"},
    };
    // The wizard offers the import's own field names, the full name macro second.
    ASSERT_EQ(cases[1].fields.value(1), u"Full Name Macro");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        FilterList list;
        const std::unique_ptr<FilterEditorDialog> dialog = c.open(list, prompter);
        EXPECT_EQ(dialog->windowTitle(), c.caption);
        EXPECT_EQ(Child<QRadioButton>(dialog.get(), "optInclude")->text(), c.includeText);
        auto* fields = Child<QComboBox>(dialog.get(), "cboField1");
        QStringList offered;
        for (int i = 0; i < fields->count(); ++i) offered << fields->itemText(i);
        EXPECT_EQ(offered, c.fields);
        Fill(dialog.get(), 1, c.field, c.comparison, c.value);
        PressOk(dialog.get());
        EXPECT_EQ(list.Rules(), QStringList{c.rule});
    }
    EXPECT_TRUE(Shown(prompter).isEmpty());
}

TEST_F(TransferFilterUi, ModifyReadsTheRuleBackAndMovesItToTheEnd) {
    FilterList list(
        {"IGNORE where 'Last Name' Starts with 'O'Br' -CS", "Import where 'City'  Equals 'Leeds'"});
    // The last argument opens rule 0 for modifying; its parts are read back into the ignore row.
    frmImportFilters dialog(EditorContext::ImportWizard, list, prompter, nullptr, {}, 0);
    EXPECT_TRUE(Child<QRadioButton>(&dialog, "optIgnore")->isChecked());
    EXPECT_EQ(Child<QComboBox>(&dialog, "cboField2")->currentText(), u"Last Name");
    EXPECT_EQ(Child<QComboBox>(&dialog, "cboComparison2")->currentText(), u"Starts with");
    EXPECT_EQ(Child<QLineEdit>(&dialog, "txtValue2")->text(), u"O'Br");
    EXPECT_TRUE(Child<QCheckBox>(&dialog, "chkCaseSensitive")->isChecked());

    // Unchanged, the rule is not a duplicate of itself; it moves to the end.
    PressOk(&dialog);
    // No duplicate message appears because the rule's own index is skipped; the old copy is
    // removed and the new one is appended.
    EXPECT_TRUE(Shown(prompter).isEmpty());
    EXPECT_EQ(list.Rules(), (QStringList{"Import where 'City'  Equals 'Leeds'",
                                         "IGNORE where 'Last Name' Starts with 'O'Br' -CS"}));
}

TEST_F(TransferFilterUi, ListEditorAddsThroughTheModalEditor) {
    // The send setup gives a list editor without a Modify button but with Up and Down.
    FilterListEditor editor(SendFilterSetup(prompter, {}, {}), prompter);
    editor.show();
    EXPECT_FALSE(Child<QPushButton>(&editor, "cmdModify")->isVisibleTo(&editor));
    EXPECT_TRUE(Child<QPushButton>(&editor, "cmdUp")->isVisibleTo(&editor));

    for (const char* city : {"Leeds", "York", "Hull"}) {
        // The click below blocks until the modal editor closes, so the queued call runs inside its
        // event loop and fills the dialog.
        QTimer::singleShot(0, [city] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            Fill(dialog, 1, "City", "Equals", city);
            PressOk(dialog);
        });
        QTest::mouseClick(Child<QPushButton>(&editor, "cmdAdd"), Qt::LeftButton);
    }
    const QString leeds = "Send where 'City'  Equals 'Leeds'";
    const QString york = "Send where 'City'  Equals 'York'";
    const QString hull = "Send where 'City'  Equals 'Hull'";
    EXPECT_EQ(editor.List().Rules(), (QStringList{leeds, york, hull}));
    EXPECT_EQ(editor.ListWidget()->count(), 3);

    // Up and Down keep the rule selected; at the ends nothing happens.
    editor.ListWidget()->setCurrentRow(2);
    // Up on row 2 swaps it with row 1, and the selection follows the rule.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdUp"), Qt::LeftButton);
    EXPECT_EQ(editor.List().Rules(), (QStringList{leeds, hull, york}));
    EXPECT_EQ(editor.SelectedRow(), 1);
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdUp"), Qt::LeftButton);
    // The second Up reaches row 0; a further Up would change nothing.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdUp"), Qt::LeftButton);
    EXPECT_EQ(editor.List().Rules(), (QStringList{hull, leeds, york}));
    EXPECT_EQ(editor.SelectedRow(), 0);
    editor.ListWidget()->setCurrentRow(2);
    // Down on the last row returns the same index, so nothing moves.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdDown"), Qt::LeftButton);
    EXPECT_EQ(editor.SelectedRow(), 2);

    // Remove takes the selected rule; with nothing selected it does nothing.
    editor.ListWidget()->setCurrentRow(1);
    // Removing row 1 drops leeds.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdRemove"), Qt::LeftButton);
    EXPECT_EQ(editor.List().Rules(), (QStringList{hull, york}));
    editor.ListWidget()->clearSelection();
    // With the selection cleared, Remove has no row to act on.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdRemove"), Qt::LeftButton);
    EXPECT_EQ(editor.List().Size(), 2);
    EXPECT_TRUE(Shown(prompter).isEmpty());
}

TEST_F(TransferFilterUi, ListEditorModifyNeedsASelection) {
    FilterListEditorSetup setup;
    setup.modify = true;
    setup.openEditor = OpenerForImportFilters(EditorContext::ImportWizard, prompter,
                                              [] { return ImportFilterFields(false); });
    FilterListEditor editor(setup, prompter);
    editor.SetList(
        FilterList({"Import where 'City'  Equals 'Leeds'", "Import where 'Country'  Equals 'UK'"}));
    // With no row selected, Modify warns and opens no editor.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdModify"), Qt::LeftButton);
    EXPECT_EQ(Shown(prompter), QStringList{"warning: " + QString(texts::kSelectFilterFirst)});

    editor.ListWidget()->setCurrentRow(0);
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtValue1")->text(), u"Leeds");
        Fill(dialog, 1, "City", "Equals", "York");
        PressOk(dialog);
    });
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdModify"), Qt::LeftButton);
    // The edited rule moves to the end and the selection follows it to row 1.
    EXPECT_EQ(editor.List().Rules(), (QStringList{"Import where 'Country'  Equals 'UK'",
                                                  "Import where 'City'  Equals 'York'"}));
    EXPECT_EQ(editor.SelectedRow(), 1);
}

TEST_F(TransferFilterUi, ListEditorOpensAndSavesListFiles) {
    testkit::ScratchFolder dir;
    ASSERT_TRUE(dir.IsValid());
    const QString folder = dir.Dir() + "/";
    // memory stands for the remembered folder: folder() reads it and setFolder() writes it.
    QString memory = "/start/";
    FilterListEditorSetup setup;
    setup.files = true;
    setup.fileKind = FilterFileKind::Send;
    setup.folder = [&] { return memory; };
    setup.setFolder = [&](const QString& f) { memory = f; };
    FilterListEditor editor(setup, prompter);

    // Saving an empty list is refused.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdSave"), Qt::LeftButton);
    // An empty list is refused before any file dialog opens.
    EXPECT_EQ(Shown(prompter), QStringList{"warning: " + QString(texts::kEmptyListSave)});
    EXPECT_TRUE(Dialogs(prompter).isEmpty());
    prompter.shown.clear();

    // Open: a name that is no file asks again; the list is replaced.
    {
        QFile f(folder + "in.gsf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file mixes a CR LF end, a blank line and an LF end; the blank line is dropped on
        // reading.
        f.write("Send where 'City'  Equals 'Leeds'\r\n\r\nIGNORE where 'FAX' Equals ''\n");
    }
    editor.SetList(FilterList({"old rule"}));
    // The file answers are used in order: the first names no file and brings the warning, and the
    // second is loaded.
    prompter.files = {folder + "nothing.gsf", folder + "in.gsf"};
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdOpen"), Qt::LeftButton);
    EXPECT_EQ(Shown(prompter), QStringList{"warning: " + QString(texts::kSelectValidList)});
    EXPECT_EQ(Dialogs(prompter).first(),
              u"Select an existing Send filter list | /start/ | Flockpost Send Filters (*.gsf)");
    EXPECT_EQ(editor.List().Rules(),
              (QStringList{"Send where 'City'  Equals 'Leeds'", "IGNORE where 'FAX' Equals ''"}));
    // After a successful open, the remembered folder becomes the file's folder, with a trailing
    // slash.
    EXPECT_EQ(memory, folder);

    // Cancelling the open dialog changes nothing.
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdOpen"), Qt::LeftButton);
    // With the scripted answers used up, the open dialog returns no file and the list keeps both
    // rules.
    EXPECT_EQ(editor.List().Size(), 2);

    // Save: the extension is added, CR LF line ends, the message names the path.
    prompter.shown.clear();
    prompter.asked.clear();
    // The name is given without an extension; the editor adds .gsf.
    prompter.files = {folder + "out"};
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdSave"), Qt::LeftButton);
    // The save dialog opens in the folder remembered from the open.
    EXPECT_EQ(Dialogs(prompter),
              QStringList{"Save As | " + folder + " | Flockpost Send Filter lists (*.gsf)"});
    const QString saved = folder + "out.gsf";
    // The saved message shows the path with native separators.
    EXPECT_EQ(Shown(prompter), QStringList{"information: Filter List saved to \r\n" +
                                           QDir::toNativeSeparators(saved)});
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(),
              QByteArray("Send where 'City'  Equals 'Leeds'\r\nIGNORE where 'FAX' Equals ''\r\n"));

    // A read-only file is refused and the dialog opens again.
    QFile::setPermissions(saved, QFile::ReadOwner);
    // With only the owner's read permission left, WriteFilterListFile refuses the file; the editor
    // warns and asks again, and the second name is saved.
    prompter.shown.clear();
    prompter.files = {saved, folder + "second.gsf"};
    QTest::mouseClick(Child<QPushButton>(&editor, "cmdSave"), Qt::LeftButton);
    ASSERT_EQ(Shown(prompter).size(), 2);
    EXPECT_TRUE(Shown(prompter)[0].startsWith("warning: ")) << Shown(prompter)[0].toStdString();
    EXPECT_TRUE(Shown(prompter)[1].startsWith("information: Filter List saved to "));
    EXPECT_TRUE(QFile::exists(folder + "second.gsf"));
}
