// The command table of the main window: menus, toolbars, popup menus, and what the shell
// itself does around and for each command.
#include "app/MainWindow.h"
#include "core/ErrorLine.h"
#include "core/ProgramFolder.h"
#include "core/ui/AppIcon.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>

namespace app {
namespace {

// Bit values so one command can carry several behaviours; BeforeCommand tests each bit with a
// bitwise and.
enum Flag { None = 0, ComposeFirst = 1, DatabaseClosed = 2 };

// One row of the command table; the id is the key shared by the command bars, the dispatcher and
// the icon table.
struct Command {
    const char* id;
    const char* caption;
    const char* description;
    // A mix of Flag bits that BeforeCommand acts on before the command's handler is reached.
    int flags;
};

// Every command of the menus and toolbars, with its caption and status text.
const Command kCommands[] = {
    {"ID_New", "&New", "Create a New Message", ComposeFirst},
    {"ID_Open", "&Open", "Open an Existing Message", ComposeFirst},
    {"ID_Save", "&Save", "Save the Current Message", ComposeFirst},
    {"ID_Print", "&Print", "Print the Current Message", ComposeFirst},
    {"ID_PrintSetup", "Print Setup", "Configured the default printer", ComposeFirst},
    {"ID_Send", "Prepare to Sen&d", "Prepare to Send the Current Message", ComposeFirst},
    {"ID_Exit", "E&xit", "Exit Corvane Flockpost", DatabaseClosed},
    {"ID_Undo", "&Undo", "Undo the last change made", None},
    {"ID_Cut", "C&ut", "Cut the selected text", None},
    {"ID_Copy", "C&opy", "Copy the selected text", None},
    {"ID_Paste", "&Paste", "Paste text from the clipboard", None},
    {"ID_Clear", "Clear", "Delete the selected text", None},
    {"ID_SelectAll", "Select &All", "Select all of the text in the current message", None},
    {"ID_TextfromaFile...", "Text from a File ...",
     "Insert Text from a File into the Current Message", ComposeFirst},
    {"ID_FileAttachments", "File Attachments", "Manage File Attachments to the Current Message",
     ComposeFirst},
    {"ID_AttachaHTMLMessageFile", "HTML Message File", "Attach a HTML Message File", ComposeFirst},
    {"ID_UnsubscribeLine", "Unsubscribe Line",
     "Insert a line with the address that unsubscribes the recipient", ComposeFirst},
    {"ID_SpellCheck", "Spell Check", "Check the current message for spelling mistakes",
     ComposeFirst},
    {"ID_Search", "Search ...", "Search a Group for Recipients", DatabaseClosed},
    {"ID_Import", "Import Recipients", "Import Recipient Information from another Source",
     DatabaseClosed},
    {"ID_ExportRecipients", "Export Recipients", "Export Recipient Information", DatabaseClosed},
    {"ID_ExclusionList", "Exclusion List", "Manage the Exclusion list", DatabaseClosed},
    {"ID_Bounces", "Bounces and Unsubscribes...",
     "Read bounces and unsubscribe requests from the bounce mailbox into the Exclusion list",
     DatabaseClosed},
    {"ID_Sort", "Sort", "Sort a Group by field", DatabaseClosed},
    {"ID_RepairGroups", "Repair", "Check all Groups and Repair if Required", DatabaseClosed},
    {"ID_Plug-ins", "About Plug-ins", "Extend the functionality of Corvane Flockpost", None},
    {"ID_EmailSettings", "Email Server Setup", "Email Server Setup", None},
    {"ID_MessageSetup", "Message Setup", "Message Encoding and Character set options", None},
    {"ID_IdentificationSettings", "Identification Settings", "Default Identification Details",
     None},
    {"ID_SpellCheckerSetup", "Spell Checker Options",
     "Select the spell checking options you would like to use", None},
    {"ID_EditorFontSettings", "Editor Font Options",
     "Select the font to use in the Flockpost Editor", ComposeFirst},
    {"ID_DBS", "Advanced - Double Byte Language Support", "Enable or Disable Double Byte Safety",
     None},
    {"ID_Contents", "&Corvane Flockpost Help Topics", "Help Contents", None},
    {"ID_TechnicalSupport", "&Technical Support", "Getting Technical Support", None},
    {"ID_AboutEmberwingFlockpost", "&About Corvane Flockpost", "About Corvane Flockpost", None},
    {"ID_WebHomePage", "Flockpost Home Page", "", None},
    {"ID_WebSupportPage", "Support and Frequently Asked Questions", "", None},
};

// Merge commands: identifier, caption, token.
struct Merge {
    // The identifier that menus and the dispatcher use; the popup registers it again under the
    // "Popup.Edit." prefix.
    const char* id;
    // The main Merge menu's wording, which can differ from popupCaption: the first additional
    // field is "Field 1" here and "Additional Field 1" in the popup.
    const char* caption;
    const char* popupCaption;  // the edit popup's wording
    // The placeholder text put into the message, for example "!*FIRST_NAME*!" for the first name.
    const char* token;
};
// BuildPopups reaches rows of this table by index, so reordering rows changes which entries land
// in each popup submenu.
const Merge kMerges[] = {
    {"ID_EmailAddress", "Email Address", "Email Address", "!*EMAIL*!"},
    {"ID_Username", "User name (first part of email address)",
     "User name (first part of email address)", "!*USERNAME*!"},
    {"ID_Salutation/Title", "Salutation / Title", "Salutation / Title", "!*SALUTATION*!"},
    {"ID_FirstName", "First Name", "First Name", "!*FIRST_NAME*!"},
    {"ID_Initial", "Initial", "Initial", "!*INITIAL*!"},
    {"ID_LastName", "Last Name", "Last Name", "!*LAST_NAME*!"},
    {"ID_CompleteName", "Complete Name", "Complete Name", "!*COMPLETE_NAME*!"},
    {"ID_AddressLine1", "Address Line 1", "Address Line 1", "!*ADDRESS_LINE1*!"},
    {"ID_Addressline2", "Address line 2", "Address Line 2", "!*ADDRESS_LINE2*!"},
    {"ID_City", "City", "City", "!*CITY*!"},
    {"ID_State/County", "State / County", "State / County", "!*STATE*!"},
    {"ID_Zip/PostCode", "Zip / Post Code", "ZIP / Post code", "!*ZIPCODE*!"},
    {"ID_Country", "Country", "Country", "!*COUNTRY*!"},
    {"ID_JobTitle", "Job Title", "Job Title", "!*JOB_TITLE*!"},
    {"ID_CompanyName", "Company Name", "Company Name", "!*COMPANY_NAME*!"},
    {"ID_WEBURL", "WEB URL", "WEB URL", "!*WEBURL*!"},
    {"ID_Telephone", "Telephone", "Telephone", "!*TELEPHONE*!"},
    {"ID_FAX", "FAX", "FAX", "!*FAX*!"},
    {"ID_Field1", "Field 1", "Additional Field 1", "!*ADDITIONAL_FIELD1*!"},
    {"ID_Field2", "Field 2", "Additional Field 2", "!*ADDITIONAL_FIELD2*!"},
    {"ID_Field3", "Field 3", "Additional Field 3", "!*ADDITIONAL_FIELD3*!"},
    {"ID_Field4", "Field 4", "Additional Field 4", "!*ADDITIONAL_FIELD4*!"},
};

// The maker's web pages of the Help menu.
const char* const kHomePage = "https://flockpost.corvane.example/";
const char* const kSupportPage = "https://flockpost.corvane.example/support/";

// Looks up the flags by exact id match. Merge ids always get ComposeFirst. Ids found in neither
// table, such as every "Popup." id or a menu id, get None. For example, "Popup.Edit.ID_FirstName"
// gets None while "ID_FirstName" gets ComposeFirst.
int FlagsOf(const QString& id) {
    for (const Command& c : kCommands)
        if (id == QLatin1String(c.id)) return c.flags;
    for (const Merge& m : kMerges)
        if (id == QLatin1String(m.id)) return ComposeFirst;
    return None;
}

// True only for the bare merge ids; the prefixed popup forms of the same merges return false.
bool IsMerge(const QString& id) {
    for (const Merge& m : kMerges)
        if (id == QLatin1String(m.id)) return true;
    return false;
}

// The six shared edit operations of the Edit menu; the popup versions carry the "Popup.Edit."
// prefix and are not matched here.
bool IsEditCommand(const QString& id) {
    static const QStringList ids = {"ID_Undo",  "ID_Cut",   "ID_Copy",
                                    "ID_Paste", "ID_Clear", "ID_SelectAll"};
    return ids.contains(id);
}

// The pictures of the commands: freedesktop icon names, looked up in the icon theme.
const std::pair<const char*, const char*> kPictures[] = {
    {"ID_New", "document-new"},
    {"ID_Open", "document-open"},
    {"ID_Save", "document-save"},
    {"ID_Print", "document-print"},
    {"ID_PrintSetup", "document-print-preview"},
    {"ID_Send", "mail-send"},
    {"ID_Exit", "application-exit"},
    {"ID_Undo", "edit-undo"},
    {"ID_Cut", "edit-cut"},
    {"ID_Copy", "edit-copy"},
    {"ID_Paste", "edit-paste"},
    {"ID_Clear", "edit-delete"},
    {"ID_SelectAll", "edit-select-all"},
    {"ID_TextfromaFile...", "insert-text"},
    {"ID_FileAttachments", "mail-attachment"},
    {"ID_AttachaHTMLMessageFile", "text-html"},
    {"ID_SpellCheck", "tools-check-spelling"},
    {"ID_Search", "edit-find"},
    {"ID_Import", "document-import"},
    {"ID_ExportRecipients", "document-export"},
    {"ID_ExclusionList", "list-remove-user"},
    {"ID_Bounces", "mail-receive"},
    {"ID_Sort", "view-sort-ascending"},
    {"ID_RepairGroups", "tools-wizard"},
    {"ID_Plug-ins", "preferences-plugin"},
    {"ID_EmailSettings", "preferences-system-network"},
    {"ID_EditorFontSettings", "preferences-desktop-font"},
    {"ID_Contents", "help-contents"},
    {"ID_AboutEmberwingFlockpost", "help-about"},
};

}  // namespace

// Gives the placeholder text for a bare merge id, or an empty string when the id is not a merge.
QString MainWindow::MergeToken(const QString& id) {
    for (const Merge& m : kMerges)
        if (id == QLatin1String(m.id)) return QLatin1String(m.token);
    return {};
}

// Registers every command and merge with the command bars, routes chosen commands to the
// dispatcher, and then lays out the menus, icons and toolbars. Commands must be added before any
// menu or toolbar refers to their ids.
void MainWindow::BuildCommands() {
    // Every call below goes through this one reference, so bars_ must already exist when this
    // runs.
    core::ui::CommandBars& b = *bars_;
    for (const Command& c : kCommands)
        b.AddCommand(QLatin1String(c.id), QLatin1String(c.caption), QLatin1String(c.description));
    // Merge commands get no status description, so hovering over them clears the status text.
    for (const Merge& m : kMerges)
        b.AddCommand(QLatin1String(m.id), QLatin1String(m.caption), QString());
    // Every menu and toolbar choice goes through the dispatcher, so its before-each and after-each
    // hooks see the command too.
    connect(&b, &core::ui::CommandBars::CommandChosen, this,
            [this](const QString& id) { dispatcher_.Dispatch(id); });
    connect(&b, &core::ui::CommandBars::PointerEntered, this,
            [this](const QString& id, const QString& text) {
                // Hovering over the Edit menu while a tab other than the compose tab is showing
                // turns the edit controls off before the menu opens.
                if (id == u"ID_Edit" && CurrentTab() != EditTab) ToggleEditControls(false);
                SetStatusText(text);
            });

    // Fills a menu from a list of ids, where the string "|" stands for a separator instead of a
    // command.
    auto add = [&](const char* menu, std::initializer_list<const char*> items) {
        for (const char* i : items) {
            if (QLatin1String(i) == QLatin1String("|"))
                b.AppendSeparator(QLatin1String(menu));
            else
                b.AppendToMenu(QLatin1String(menu), QLatin1String(i));
        }
    };
    // The menu ids here are the keys later AppendToMenu and AppendSeparator calls use, so each
    // menu is created before it is filled.
    b.AddMenu("ID_File", "&File");
    add("ID_File", {"ID_New", "ID_Open", "ID_Save", "|", "ID_Print", "ID_PrintSetup", "|",
                    "ID_Send", "|", "ID_Exit"});
    b.AddMenu("ID_Edit", "&Edit");
    add("ID_Edit",
        {"ID_Undo", "|", "ID_Cut", "ID_Copy", "ID_Paste", "ID_Clear", "|", "ID_SelectAll"});
    // The Merge menu is filled in several rounds. Its own entries, its submenus (given "ID_Insert"
    // as parent) and its separators are added in the order they should appear.
    b.AddMenu("ID_Insert", "&Merge");
    add("ID_Insert", {"ID_EmailAddress", "ID_Username", "|"});
    // Name Information gets a separator before Complete Name, like the popup's version built by
    // BuildPopups.
    b.AddMenu("ID_NameInformation", "Name Information", "ID_Insert");
    add("ID_NameInformation", {"ID_Salutation/Title", "ID_FirstName", "ID_Initial", "ID_LastName",
                               "|", "ID_CompleteName"});
    b.AddMenu("ID_AddressInformation", "Address Information", "ID_Insert");
    add("ID_AddressInformation", {"ID_AddressLine1", "ID_Addressline2", "ID_City",
                                  "ID_State/County", "ID_Zip/PostCode", "ID_Country"});
    b.AddMenu("ID_CompanyInformation", "Company Information", "ID_Insert");
    add("ID_CompanyInformation", {"ID_JobTitle", "ID_CompanyName"});
    b.AddMenu("ID_ContactInformation", "Contact Information", "ID_Insert");
    add("ID_ContactInformation", {"ID_WEBURL", "ID_Telephone", "ID_FAX"});
    // Sets Additional Information apart from the four submenus above it.
    b.AppendSeparator("ID_Insert");
    b.AddMenu("ID_AdditionalInformation", "Additional Information", "ID_Insert");
    add("ID_AdditionalInformation", {"ID_Field1", "ID_Field2", "ID_Field3", "ID_Field4"});
    // The unsubscribe line comes last, after a separator, below every submenu.
    add("ID_Insert", {"|", "ID_UnsubscribeLine"});
    b.AddMenu("ID_Insert2", "&Insert");
    add("ID_Insert2",
        {"ID_TextfromaFile...", "|", "ID_FileAttachments", "ID_AttachaHTMLMessageFile"});
    b.AddMenu("ID_Tools", "&Tools");
    add("ID_Tools", {"ID_SpellCheck", "|", "ID_Search", "|", "ID_Import", "ID_ExportRecipients",
                     "|", "ID_ExclusionList", "ID_Bounces", "|"});
    // The returned menu is kept so its aboutToShow signal can be hooked below.
    QMenu* maint = b.AddMenu("ID_GroupMaintenance", "Group Maintenance", "ID_Tools",
                             "Recipient Group Maintenance");
    add("ID_GroupMaintenance", {"ID_Sort", "ID_RepairGroups"});
    // Each time Group Maintenance is about to open, Sort and Repair are disabled if the group list
    // is empty.
    connect(maint, &QMenu::aboutToShow, this, [this] {
        // groupList_ must be valid whenever this menu can open.
        if (groupList_->List()->Count() == 0) {
            bars_->SetEnabled(QStringLiteral("ID_RepairGroups"), false);
            bars_->SetEnabled(QStringLiteral("ID_Sort"), false);
        }
    });
    b.AddMenu("ID_PlugMenu", "Plug-ins");
    add("ID_PlugMenu", {"ID_Plug-ins"});
    b.AddMenu("ID_Setup", "Set&up");
    add("ID_Setup", {"ID_EmailSettings", "ID_MessageSetup", "ID_IdentificationSettings", "|",
                     "ID_SpellCheckerSetup", "ID_EditorFontSettings", "|", "ID_DBS"});
    b.AddMenu("ID_Help", "&Help");
    add("ID_Help", {"ID_Contents", "ID_TechnicalSupport", "|"});
    // A submenu of Help, placed after its first separator and before the one added further down.
    b.AddMenu("ID_WebPages", "Corvane on the &Web", "ID_Help");
    add("ID_WebPages", {"ID_WebHomePage", "ID_WebSupportPage"});
    b.AppendSeparator("ID_Help");
    add("ID_Help", {"ID_AboutEmberwingFlockpost"});

    // Commands with no row in kPictures keep no icon. An id the bars do not know gives a null
    // action and is skipped.
    for (const auto& [id, name] : kPictures)
        if (QAction* a = b.Action(QLatin1String(id)))
            a->setIcon(core::ui::ThemeIcon(QLatin1String(name)));

    // Creates a toolbar whose id also serves as its title, fixes its icons at 24 by 24, and fills
    // it with the same "|" separator convention as the menus.
    auto tools = [&](const char* id, std::initializer_list<const char*> items) {
        QToolBar* t = b.AddToolBar(QLatin1String(id), QLatin1String(id));
        t->setIconSize(QSize(24, 24));
        for (const char* i : items) {
            if (QLatin1String(i) == QLatin1String("|"))
                b.AppendToolBarSeparator(QLatin1String(id));
            else
                b.AppendToToolBar(QLatin1String(id), QLatin1String(i));
        }
        // The toolbar is returned, though none of the calls below keep it.
        return t;
    };
    // Each toolbar only reuses commands already registered above, so their captions, icons and
    // enabled state stay the same as in the menus.
    tools("Edit Tools", {"ID_New", "ID_Open", "ID_Save", "|", "ID_Undo", "ID_Cut", "ID_Copy",
                         "ID_Paste", "ID_Clear", "|", "ID_SpellCheck"});
    tools("Message Tools", {"ID_FileAttachments", "ID_AttachaHTMLMessageFile", "|", "ID_Send"});
    tools("Advanced Tools", {"ID_Import", "ID_ExportRecipients", "ID_ExclusionList"});
}

// Builds the right-click menus and keeps each one in popups_ under its bare name, where ShowPopup
// finds it. Each entry's object name doubles as its dispatcher id.
void MainWindow::BuildPopups() {
    // Each popup gets the object name "Popup.<name>", is owned by the window and is stored under
    // <name>.
    auto make = [this](const QString& name) {
        auto* m = new QMenu(this);
        m->setObjectName(QStringLiteral("Popup.") + name);
        popups_.insert(name, m);
        return m;
    };
    // Entries run through the dispatcher as "Popup.<menu>.<entry>".
    auto entry = [this](QMenu* m, const QString& menu, const QString& key, const QString& caption) {
        // addAction gives the new action the menu as its parent.
        QAction* a = m->addAction(caption);
        // For example, the menu "Group" and key "Delete" give the id "Popup.Group.Delete", which
        // RegisterBuiltIns or other handlers must register.
        const QString id = QStringLiteral("Popup.") + menu + u'.' + key;
        a->setObjectName(id);
        // The id is captured by value, so each action dispatches its own fixed string.
        connect(a, &QAction::triggered, this, [this, id] { dispatcher_.Dispatch(id); });
        return a;
    };
    QMenu* g = make(QStringLiteral("Group"));
    // The default action is shown in bold by Qt and is the one a double-click handler can trigger.
    g->setDefaultAction(entry(g, "Group", "Modify", "Modify"));
    entry(g, "Group", "Delete", "Delete");
    g->addSeparator();
    entry(g, "Group", "Search", "Search");
    g->addSeparator();
    entry(g, "Group", "Import", "Import");
    entry(g, "Group", "Export", "Export");
    g->addSeparator();
    entry(g, "Group", "AddRecipient", "Add a Recipient");
    g->addSeparator();
    // ShowPopup rewrites this entry's caption each time the menu opens, so "View" is only a
    // placeholder.
    entry(g, "Group", "View", "View");

    // The recipient popup has its own View entry, which ShowPopup updates the same way as the
    // group popup's.
    QMenu* r = make(QStringLiteral("Recipient"));
    r->setDefaultAction(entry(r, "Recipient", "Modify", "Modify"));
    entry(r, "Recipient", "Delete", "Delete");
    r->addSeparator();
    entry(r, "Recipient", "Move", "Move");
    entry(r, "Recipient", "Copy", "Copy");
    r->addSeparator();
    entry(r, "Recipient", "AddToExclusion", "Add to Exclusion list");
    r->addSeparator();
    entry(r, "Recipient", "View", "View");

    QMenu* msg = make(QStringLiteral("Messages"));
    msg->setDefaultAction(entry(msg, "Messages", "Open", "Open"));
    entry(msg, "Messages", "Delete", "Delete");

    // Unlike the Group, Recipient and Messages popups, this one sets no default action.
    QMenu* s = make(QStringLiteral("Search"));
    entry(s, "Search", "Modify", "Modify");
    entry(s, "Search", "Delete", "Delete");
    s->addSeparator();
    entry(s, "Search", "Copy", "Copy");
    entry(s, "Search", "Move", "Move");
    s->addSeparator();
    entry(s, "Search", "SelectAll", "Select All");
    s->addSeparator();
    entry(s, "Search", "Export", "Export");
    s->addSeparator();
    entry(s, "Search", "AddToExclusion", "Add to Exclusion List");

    // The edit popup serves both the body editor and the subject and HTML file boxes. ShowPopup
    // records which control it was opened over.
    QMenu* e = make(QStringLiteral("Edit"));
    entry(e, "Edit", "Undo", "Undo");
    e->addSeparator();
    entry(e, "Edit", "Cut", "Cut");
    entry(e, "Edit", "Copy", "Copy");
    entry(e, "Edit", "Paste", "Paste");
    entry(e, "Edit", "Clear", "Clear");
    e->addSeparator();
    entry(e, "Edit", "SelectAll", "Select All");
    // The separator before Merge is named so it can be looked up by that name later.
    e->addSeparator()->setObjectName(QStringLiteral("Popup.Edit.SepMerge"));
    // The Merge submenu's own action is named too, so it can be looked up by name.
    QMenu* merge = e->addMenu(QStringLiteral("Merge"));
    merge->menuAction()->setObjectName(QStringLiteral("Popup.Edit.Merge"));
    // Adds merge row i under the edit popup's id prefix. For example, row 3 gives
    // "Popup.Edit.ID_FirstName" with the popup caption.
    auto mergeEntry = [&](QMenu* into, int i) {
        entry(into, "Edit", QLatin1String(kMerges[i].id), QLatin1String(kMerges[i].popupCaption));
    };
    mergeEntry(merge, 0);
    mergeEntry(merge, 1);
    merge->addSeparator();
    // Adds a submenu of Merge holding the given kMerges rows. When a row equals sepBefore, a
    // separator goes in just before it.
    auto sub = [&](const char* caption, std::initializer_list<int> items, int sepBefore = -1) {
        QMenu* m = merge->addMenu(QLatin1String(caption));
        for (int i : items) {
            if (i == sepBefore) m->addSeparator();
            mergeEntry(m, i);
        }
    };
    // Rows 2 to 6 are salutation, first name, initial, last name and complete name. Passing 6 as
    // sepBefore puts the separator just before complete name.
    sub("Name Information", {2, 3, 4, 5, 6}, 6);
    sub("Address Information", {7, 8, 9, 10, 11, 12});
    sub("Company Information", {13, 14});
    sub("Contact Information", {15, 16, 17});
    // Rows 18 to 21 are the four additional fields, so every row of kMerges from 0 to 21 appears
    // exactly once.
    sub("Additional Information", {18, 19, 20, 21});
    // This entry goes back on the edit popup itself, after the Merge submenu, because e is used
    // here and not merge.
    entry(e, "Edit", "InsertText", "Insert Text from a file");
    e->addSeparator();
    // The HTML file entry is created hidden.
    entry(e, "Edit", "SelectHTML", "Select a HTML Message file")->setVisible(false);
    entry(e, "Edit", "SpellCheck", "Spell Check");
    // Objects the edit popup's rules look up by name.
    for (QAction* a : e->actions())
        if (!a->objectName().isEmpty()) a->setParent(e);
    // The Merge submenu's action is given the edit popup as its parent, so a name lookup on that
    // popup finds it.
    merge->menuAction()->setParent(e);
}

// Watches the subject and HTML file boxes only; every event goes on to the base filter unless it
// is consumed here.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    // The subject and HTML boxes open the edit popup on the middle button.
    if ((watched == subjectBox_ || watched == htmlFileBox_) &&
        e->type() == QEvent::MouseButtonPress) {
        // The static cast is valid because the event type was checked to be a mouse button press.
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::MiddleButton) {
            // The box under the pointer is passed along so the popup's edit and merge entries act
            // on that box.
            ShowPopup(QStringLiteral("Edit"), me->globalPosition().toPoint(),
                      static_cast<QWidget*>(watched));
            // Returning true consumes the middle-button press, so the box itself never sees it.
            return true;
        }
    }
    // After any key or mouse release in either box, CheckEdit runs again, and the event still
    // reaches the box.
    if ((watched == subjectBox_ || watched == htmlFileBox_) &&
        (e->type() == QEvent::KeyRelease || e->type() == QEvent::MouseButtonRelease))
        CheckEdit();
    // Events for every other watched object pass through untouched.
    return QMainWindow::eventFilter(watched, e);
}

// Opens the named popup at a screen position, updating it first. An unknown name does nothing.
void MainWindow::ShowPopup(const QString& name, const QPoint& globalPos, QWidget* control) {
    QMenu* m = popups_.value(name);
    if (!m) return;
    // The View entry offers the opposite of the current layout. The doubled ampersand shows a
    // literal "&" in a Qt menu caption instead of marking a shortcut key.
    if (name == u"Group" || name == u"Recipient") {
        const QString caption = groupsAndRecipientsView_
                                    ? QStringLiteral("Switch to Group Only View")
                                    : QStringLiteral("Switch to Group && Recipient View");
        // Relies on BuildPopups having named that entry "Popup.<name>.View".
        m->findChild<QAction*>(QStringLiteral("Popup.") + name + QStringLiteral(".View"))
            ->setText(caption);
    }
    if (name == u"Edit") {
        // Remembered so the popup's edit and merge handlers act on the control the popup was
        // opened over. It is stored before CheckPopStatus, which gets the same control.
        popupControl_ = control;
        CheckPopStatus(control);
    }
    // popup returns at once; the chosen entry then runs through its triggered connection.
    m->popup(globalPos);
}

// A QLineEdit target gets the token at its caret. Any other target, including null, sends the
// token to the body editor, and focus moves to whichever received it.
void MainWindow::InsertToken(const QString& token, QWidget* target) {
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        line->insert(token);  // replaces the selection, or goes in at the caret
        line->setFocus();
    } else {
        // The cursor copy still edits the shared document, so the token replaces the body's
        // selection or goes in at its caret.
        bodyEditor_->textCursor().insertText(token);
        bodyEditor_->setFocus();
    }
}

// Holds the unsubscribe placeholder inside fixed wording; InsertUnsubscribeLine puts this text
// into the body.
QString MainWindow::UnsubscribeLineText() {
    return QStringLiteral("To unsubscribe: !*UNSUBSCRIBE*!");
}

// With the caret in the middle of "Hello world", just after "Hello ", the result is "Hello ", a
// new line holding the unsubscribe text, then "world" on the next line. At the start of an empty
// block no newline is added before it.
void MainWindow::InsertUnsubscribeLine() {
    // A line of its own in the body, wherever the caret is.
    QTextCursor cursor = bodyEditor_->textCursor();
    // The edit block makes the whole insertion a single undo step.
    cursor.beginEditBlock();
    if (!cursor.atBlockStart()) cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(UnsubscribeLineText());
    // Checked after the insertion, so a newline is added only when text followed the caret.
    if (!cursor.atBlockEnd()) cursor.insertText(QStringLiteral("\n"));
    cursor.endEditBlock();
    // Putting the moved cursor back leaves the caret just after the inserted line.
    bodyEditor_->setTextCursor(cursor);
    bodyEditor_->setFocus();
}

// Applies one of the six edit operations, by bare name, to a line edit or a rich text edit. An
// unknown name, a null control or any other widget type does nothing.
void MainWindow::EditCommand(const QString& op, QWidget* control) {
    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        if (op == u"Undo")
            line->undo();
        else if (op == u"Cut")
            line->cut();
        else if (op == u"Copy")
            line->copy();
        else if (op == u"Paste")
            line->paste();
        else if (op == u"Clear")
            line->del();
        else if (op == u"SelectAll")
            line->selectAll();
    } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
        // For a QTextEdit, Clear removes only the selected text, while on a QLineEdit del also
        // deletes the character after the caret when nothing is selected.
        if (op == u"Undo")
            text->undo();
        else if (op == u"Cut")
            text->cut();
        else if (op == u"Copy")
            text->copy();
        else if (op == u"Paste")
            text->paste();
        else if (op == u"Clear")
            text->textCursor().removeSelectedText();
        else if (op == u"SelectAll")
            text->selectAll();
    }
}

// Runs before a command is handled. It can close the database, fix the target of a merge, switch
// to the compose tab and move focus. It returns false only for Sort when double byte safety is on,
// after telling the user why.
bool MainWindow::BeforeCommand(const QString& id) {
    // Popup ids always get None here, so they never close the database or switch tabs through this
    // step.
    const int flags = FlagsOf(id);
    if (flags & DatabaseClosed) {
        // Without a closeDatabase hook the flag has no effect.
        if (hooks_.closeDatabase) hooks_.closeDatabase();
    }
    // The target is chosen from focus before SelectTab below runs.
    if (IsMerge(id)) {
        // The subject receives the token only when it was the active control.
        popupControl_ =
            focusWidget() == subjectBox_ ? static_cast<QWidget*>(subjectBox_) : bodyEditor_;
    }
    if (flags & ComposeFirst) SelectTab(EditTab);
    // If the tab bar has focus, focus moves to the body editor, so the edit goes to the body and
    // not to the tab bar.
    if (IsEditCommand(id) && focusWidget() == tabs_->tabBar()) bodyEditor_->setFocus();
    // Sort is refused here, after the database has been closed and focus handling has run.
    if (id == u"ID_Sort" && settings::GlobalSettings().DoubleByteSafe) {
        core::ui::CurrentPrompter().Information(
            this, QStringLiteral("Sorry but Sort is unavailable to you because "
                                 "you have enabled double byte safety."));
        return false;
    }
    return true;
}

// Installs the dispatcher's error sink, its before and after hooks, and the handlers for the
// built-in commands. The bare menu ids and their "Popup." forms get separate handlers, because the
// two choose their target control differently.
void MainWindow::RegisterBuiltIns() {
    dispatcher_.SetErrorSink(
        [this](const QString& message) { core::ui::CurrentPrompter().Error(this, message); });
    // Each dispatched id is checked by BeforeCommand first.
    dispatcher_.SetBeforeEach([this](const QString& id) { return BeforeCommand(id); });
    // After New or Open the message counts as unmodified. Commands that can change the text run
    // CheckEdit again. Commands that change groups reload them if a loader hook is set.
    dispatcher_.SetAfterEach([this](const QString& id) {
        if (id == u"ID_New" || id == u"ID_Open") SetMessageModified(false);
        // Edits from a popup only run CheckEdit again when the compose tab is showing.
        if (id == u"ID_New" || id == u"ID_Open" || id == u"ID_Save" || IsEditCommand(id) ||
            IsMerge(id) || (id.startsWith(u"Popup.Edit.") && CurrentTab() == EditTab))
            CheckEdit();
        if ((id == u"ID_Import" || id == u"ID_Sort" || id == u"ID_RepairGroups") &&
            hooks_.loadDBGroups)
            hooks_.loadDBGroups();
    });
    CommandDispatcher& d = dispatcher_;
    for (const char* op : {"Undo", "Cut", "Copy", "Paste", "Clear", "SelectAll"}) {
        const QString name = QLatin1String(op);
        // The menu version of an edit operation acts on the active edit control, or on the body
        // editor when there is none.
        d.RegisterHandler(QStringLiteral("ID_") + name, [this, name](const QString&) {
            QWidget* c = ActiveEditControl();
            EditCommand(name, c ? c : bodyEditor_);
        });
        // The popup version acts on the control recorded by ShowPopup, or on the body editor when
        // that is null.
        d.RegisterHandler(QStringLiteral("Popup.Edit.") + name, [this, name](const QString&) {
            EditCommand(name, popupControl_ ? popupControl_.data() : bodyEditor_);
        });
    }
    for (const Merge& m : kMerges) {
        const QString token = QLatin1String(m.token);
        // The menu version of a merge reads popupControl_, which BeforeCommand sets for bare merge
        // ids to the subject box or the body editor.
        d.RegisterHandler(QLatin1String(m.id), [this, token](const QString&) {
            InsertToken(token, popupControl_ ? popupControl_.data() : bodyEditor_);
        });
        d.RegisterHandler(
            QStringLiteral("Popup.Edit.") + QLatin1String(m.id), [this, token](const QString&) {
                // From the popup, a token goes to the subject box only when the popup was opened
                // over it. Opened over the HTML file box, the token goes to the body editor
                // instead.
                InsertToken(token, popupControl_ == subjectBox_ ? static_cast<QWidget*>(subjectBox_)
                                                                : bodyEditor_);
            });
    }
    d.RegisterHandler(QStringLiteral("ID_UnsubscribeLine"),
                      [this](const QString&) { InsertUnsubscribeLine(); });
    d.RegisterHandler(QStringLiteral("Popup.Edit.InsertText"), [this](const QString&) {
        // Dispatches the menu command again, so it goes through the same hooks and handler as the
        // menu's Text from a File command.
        dispatcher_.Dispatch(QStringLiteral("ID_TextfromaFile..."));
    });
    d.RegisterHandler(QStringLiteral("Popup.Edit.SpellCheck"), [this](const QString&) {
        dispatcher_.Dispatch(QStringLiteral("ID_SpellCheck"));
    });
    // Both view entries share one action: ToggleView.
    d.RegisterHandler(QStringLiteral("Popup.Group.View"), [this](const QString&) { ToggleView(); });
    d.RegisterHandler(QStringLiteral("Popup.Recipient.View"),
                      [this](const QString&) { ToggleView(); });
    d.RegisterHandler(QStringLiteral("ID_Exit"), [this](const QString&) { Unloadme(); });
    d.RegisterHandler(QStringLiteral("ID_Contents"),
                      [this](const QString&) { core::ui::ShowHelpContents(this); });
    // Shows the system print dialog with printing to a file turned off. Failures are reported as
    // errors under the PrinterSetup prefix.
    d.RegisterHandler(QStringLiteral("ID_PrintSetup"), [this](const QString&) {
        try {
            QPrinter printer;
            QPrintDialog dialog(&printer, this);
            dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
            // Nothing from the dialog is stored; a cancelled dialog is not reported.
            dialog.exec();  // a cancelled dialog is not an error
        } catch (const CommandError& e) {
            // A CommandError keeps its own error number in the message.
            core::ui::CurrentPrompter().Error(
                this, core::ErrorLine(QStringLiteral("PrinterSetup Error: "),
                                      QString::fromStdString(e.what()), e.Number()));
        } catch (const std::exception& e) {
            // Any other standard exception is reported with number 0.
            core::ui::CurrentPrompter().Error(
                this, core::ErrorLine(QStringLiteral("PrinterSetup Error: "),
                                      QString::fromStdString(e.what()), 0));
        }
    });
    // Builds a handler that opens a fixed page in the default browser. A result below 32 counts as
    // failure, and the warning then shows the address so the user can visit it themselves.
    auto web = [this](const char* page) {
        const QString url = QLatin1String(page);
        return [this, url](const QString&) {
            if (core::ui::ShellOpenDocument(url) < 32)
                core::ui::CurrentPrompter().Warning(
                    this,
                    QStringLiteral("Unable to launch the default web browser\nPlease visit ") +
                        url);
        };
    };
    // The Help menu's two web pages, with their addresses taken from the constants above.
    d.RegisterHandler(QStringLiteral("ID_WebHomePage"), web(kHomePage));
    d.RegisterHandler(QStringLiteral("ID_WebSupportPage"), web(kSupportPage));
}

}  // namespace app
