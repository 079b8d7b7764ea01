// Layout, tabs, views, status bar and the enabling rules of the main window.
#include "app/MainWindow.h"

#include "core/FixedNames.h"

#include "app/WindowGeometry.h"
#include "core/Helpers.h"
#include "core/ProgramFolder.h"
#include "core/ui/AppIcon.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "settings/SettingsTable.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {
// These are the smallest outer window size in pixels, frame included. The constructor uses them
// directly, and showEvent turns them into a minimum for the client area.
constexpr int kMinOuterWidth = 484;
constexpr int kMinOuterHeight = 514;

// The strip above the tabs where the sponsor banner (468 x 60) is shown.
class BannerStrip : public QWidget {
  public:
    explicit BannerStrip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("BannerStrip"));
        // 72 pixels leave 6 above and 6 below the 60-pixel banner.
        setFixedHeight(72);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The banner area is centred horizontally; on a strip narrower than 468 pixels its left
        // edge goes negative and the picture is clipped on both sides.
        const QRect area((width() - 468) / 2, 6, 468, 60);
        // The picture is built once and rebuilt only when the device pixel ratio changes, for
        // example when the window moves to a screen with another scale.
        if (picture_.isNull() || picture_.devicePixelRatio() != devicePixelRatioF())
            picture_ = core::ui::BannerPicture(area.size(), devicePixelRatioF());
        p.drawPixmap(area.topLeft(), picture_);
    }

  private:
    QPixmap picture_;
};
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Flockpost"));
    setWindowTitle(QStringLiteral("Corvane Flockpost"));
    setMinimumSize(kMinOuterWidth, kMinOuterHeight);
    // Integer division gives 483 and 508, so qMax lifts the start size to the 484 x 514 minimum.
    resize(qMax(kMinOuterWidth, 7250 / 15), qMax(kMinOuterHeight, 7630 / 15));
    bars_ = new core::ui::CommandBars(this);
    place_.IniFile = core::ProgramFolder() + QLatin1String(core::kSettingsFile);
    place_.DefaultFolder = core::ProgramFolderNoSlash();
    BuildTabs();
    BuildStatusBar();
    BuildCommands();
    BuildPopups();
    RegisterBuiltIns();
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::OnTabChanged);
    // Called by hand because currentChanged is not emitted for the tab that is already current
    // when the signal is connected; it needs the action panel made by BuildStatusBar.
    OnTabChanged(EditTab);
    // The window starts in the groups-and-recipients view, with the groups-only frame hidden.
    SetGroupsAndRecipientsView(true);
}

// The destructor cuts the qApp focusChanged connection, whose handler reads the editor pointers,
// and silences every child before Qt deletes them.
MainWindow::~MainWindow() {
    // Children that go away below must not call back into a half-destroyed window.
    disconnect(qApp, nullptr, this, nullptr);
    for (QObject* o : findChildren<QObject*>()) o->blockSignals(true);
}

QPushButton* MainWindow::MakeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Each button dispatches its own object name, so a handler registered under a name such as
    // "cmdAddGroup" runs when that button is clicked.
    connect(b, &QPushButton::clicked, this, [this, name] { dispatcher_.Dispatch(name); });
    return b;
}

QPushButton* MainWindow::Button(const QString& name) const {
    // Looks the button up among all descendants by object name; RecipControls and RecipNRControls
    // rely on every name they use being present.
    return findChild<QPushButton*>(name);
}

QMenu* MainWindow::Popup(const QString& name) const {
    return popups_.value(name);
}

void MainWindow::BuildTabs() {
    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(4, 0, 4, 0);
    v->setSpacing(0);
    banner_ = new BannerStrip(central);
    v->addWidget(banner_);
    tabs_ = new QTabWidget(central);
    tabs_->setObjectName(QStringLiteral("SSTabMain"));
    auto* t1 = new QWidget;
    auto* t2 = new QWidget;
    auto* t3 = new QWidget;
    BuildComposer(t1);
    BuildGroupTab(t2);
    BuildHistoryTab(t3);
    // Tabs are added in the order Edit, Group Setup, Message History, and OnTabChanged and
    // CurrentTab compare these indexes with EditTab and GroupTab.
    tabs_->addTab(t1, QStringLiteral("Edit Message"));
    tabs_->addTab(t2, QStringLiteral("Group Setup"));
    tabs_->addTab(t3, QStringLiteral("Message History"));
    v->addWidget(tabs_, 1);
    setCentralWidget(central);
}

void MainWindow::BuildComposer(QWidget* tab) {
    auto* g = new QGridLayout(tab);
    auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, tab);
        l->setBuddy(buddy);
        return l;
    };
    groupChooser_ = new QComboBox(tab);
    groupChooser_->setObjectName(QStringLiteral("cmbgroup"));
    groupChooser_->setMinimumContentsLength(18);
    priorityChooser_ = new QComboBox(tab);
    priorityChooser_->setObjectName(QStringLiteral("Combo1"));
    auto* top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("Send To:"), groupChooser_));
    top->addWidget(groupChooser_, 1);
    top->addSpacing(12);
    top->addWidget(label(QStringLiteral("Priority:"), priorityChooser_));
    top->addWidget(priorityChooser_);
    g->addLayout(top, 0, 0, 1, 3);

    subjectBox_ = new QLineEdit(tab);
    subjectBox_->setObjectName(QStringLiteral("txtSubject"));
    g->addWidget(label(QStringLiteral("Subject:"), subjectBox_), 1, 0);
    g->addWidget(subjectBox_, 1, 1, 1, 2);

    bodyEditor_ = new QTextEdit(tab);
    bodyEditor_->setObjectName(QStringLiteral("txtMessage"));
    // Rich text pasted or dropped into the body arrives as plain text.
    bodyEditor_->setAcceptRichText(false);
    // The Edit popup takes the place of the editor's own context menu.
    bodyEditor_->setContextMenuPolicy(Qt::CustomContextMenu);
    g->addWidget(label(QStringLiteral("Message:"), bodyEditor_), 2, 0, Qt::AlignTop);
    g->addWidget(bodyEditor_, 2, 1, 1, 2);
    g->setRowStretch(2, 1);

    auto* frame = new QGroupBox(tab);
    frame->setObjectName(QStringLiteral("FrameAttachments"));
    auto* fg = new QGridLayout(frame);
    htmlFileBox_ = new QLineEdit(frame);
    htmlFileBox_->setObjectName(QStringLiteral("txtHTML"));
    fg->addWidget(label(QStringLiteral("Optional HTML Message:"), htmlFileBox_), 0, 0);
    fg->addWidget(htmlFileBox_, 0, 1);
    fg->addWidget(MakeButton(QStringLiteral("cmdHTML"), QStringLiteral("..."), frame), 0, 2);
    attachmentList_ = new QComboBox(frame);
    attachmentList_->setObjectName(QStringLiteral("cbattachlist"));
    fg->addWidget(label(QStringLiteral("File Attachments:"), attachmentList_), 1, 0);
    fg->addWidget(attachmentList_, 1, 1);
    fg->addWidget(MakeButton(QStringLiteral("cmdAttach"), QStringLiteral("..."), frame), 1, 2);
    fg->setColumnStretch(1, 1);
    attachmentPaths_ = new QComboBox(frame);
    attachmentPaths_->setObjectName(QStringLiteral("Combo2"));
    // A hidden companion combo that ProcessCommandLine clears together with the visible attachment
    // list.
    attachmentPaths_->hide();
    g->addWidget(frame, 3, 0, 1, 3);
    g->setColumnStretch(1, 1);

    // CheckEdit after every key release, mouse release, focus arrival and content change.
    connect(subjectBox_, &QLineEdit::textChanged, this, [this] { CheckEdit(); });
    connect(htmlFileBox_, &QLineEdit::textChanged, this, [this] { CheckEdit(); });
    connect(subjectBox_, &QLineEdit::selectionChanged, this, [this] { CheckEdit(); });
    connect(htmlFileBox_, &QLineEdit::selectionChanged, this, [this] { CheckEdit(); });
    connect(bodyEditor_, &QTextEdit::selectionChanged, this, [this] { CheckEdit(); });
    connect(bodyEditor_, &QTextEdit::undoAvailable, this, [this] { CheckEdit(); });
    // Focus moving into one of the three editors refreshes the edit commands; focus moving
    // anywhere else leaves them as they are.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == subjectBox_ || now == htmlFileBox_ || now == bodyEditor_) CheckEdit();
    });
    connect(bodyEditor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        ShowPopup(QStringLiteral("Edit"), bodyEditor_->mapToGlobal(p), bodyEditor_);
    });
    // Routes events from the two line edits through this window's eventFilter.
    for (QLineEdit* box : {subjectBox_, htmlFileBox_}) box->installEventFilter(this);
}

void MainWindow::BuildGroupTab(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    // Puts a list on the left of a frame and a column of dispatching buttons on its right, pushed
    // to the top by a stretch.
    auto listWithButtons = [&](QGroupBox* frame, core::ui::ListView* list,
                               const std::vector<std::pair<QString, QString>>& buttons) {
        auto* h = new QHBoxLayout(frame);
        h->addWidget(list, 1);
        auto* col = new QVBoxLayout;
        for (const auto& [name, caption] : buttons)
            col->addWidget(MakeButton(name, caption, frame));
        col->addStretch(1);
        h->addLayout(col);
    };
    auto makeList = [&](const QString& name, const QStringList& columns) {
        auto* l = new core::ui::ListView(tab);
        l->setObjectName(name);
        l->List()->SetColumns(columns);
        l->SetListFont(8, false);
        return l;
    };
    // Two views share this tab: the groups frame with the recipients frame below it, or the
    // groups-only frame on its own. SetGroupsAndRecipientsView shows one view and hides the other.
    groupsFrame_ = new QGroupBox(QStringLiteral("Groups"), tab);
    groupsFrame_->setObjectName(QStringLiteral("FrameGroups"));
    groupList_ = makeList(QStringLiteral("lstGroup"),
                          {QStringLiteral("Group Name"), QStringLiteral("Recipients")});
    // The button names double as command ids: for example, cmdAddGroup is handled by the groups
    // controller, and Command10 opens the import wizard.
    listWithButtons(groupsFrame_, groupList_,
                    {{"cmdAddGroup", "New"},
                     {"cmdModGroup", "Modify"},
                     {"cmdDelete", "Delete"},
                     {"Command10", "Import"},
                     {"Command5", "Export"}});
    recipientsFrame_ = new QGroupBox(QStringLiteral("Recipients"), tab);
    recipientsFrame_->setObjectName(QStringLiteral("FrameRecipients"));
    recipientList_ = makeList(QStringLiteral("lstUser"),
                              {QStringLiteral("First Name"), QStringLiteral("Last Name"),
                               QStringLiteral("Email Address")});
    // The recipient list allows several rows to be selected at once.
    recipientList_->SetMultiSelect(true);
    groupList_->SetColumnLayout(0, 90);
    recipientList_->SetColumnLayout(2, 140);
    listWithButtons(recipientsFrame_, recipientList_,
                    {{"cmdAddUser", "Add"},
                     {"cmdModUser", "Modify"},
                     {"cmdDelUser", "Delete"},
                     {"cmdCopy", "Copy"},
                     {"cmdMove", "Move"},
                     {"cmdFind", "Search"}});
    groupsOnlyFrame_ = new QGroupBox(QStringLiteral("Groups"), tab);
    groupsOnlyFrame_->setObjectName(QStringLiteral("FrameNR"));
    groupsOnlyList_ = makeList(QStringLiteral("lstNR"),
                               {QStringLiteral("Group Name"), QStringLiteral("Recipients")});
    listWithButtons(groupsOnlyFrame_, groupsOnlyList_,
                    {{"cmdNRNew", "New"},
                     {"cmdNRModify", "Modify"},
                     {"cmdNRDelete", "Delete"},
                     {"cmdNRImport", "Import"},
                     {"cmdNRExport", "Export"},
                     {"cmdNRAddRec", "Add Recipients"},
                     {"cmdNRSearch", "Search && Other Recipient Functions"}});
    groupsOnlyList_->SetColumnLayout(0, 90);
    // The stretch factors share the height 2:3:1 among the groups, recipients and groups-only
    // frames; hidden frames take no space.
    v->addWidget(groupsFrame_, 2);
    v->addWidget(recipientsFrame_, 3);
    v->addWidget(groupsOnlyFrame_, 1);

    // Both the user-selection signal and the model's selection change re-run the enabling rules
    // for the upper view.
    for (core::ui::ListView* l : {groupList_, recipientList_}) {
        connect(l, &core::ui::ListView::SelectionChangedByUser, this, [this] { RecipControls(); });
        connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { RecipControls(); });
    }
    connect(groupsOnlyList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { RecipNRControls(); });
    // Any change of the group lists' content re-runs the enabling rules.
    for (core::ui::ListView* l : {groupList_, groupsOnlyList_}) {
        auto refresh = [this] {
            RecipControls();
            RecipNRControls();
        };
        connect(l->List(), &QAbstractItemModel::rowsRemoved, this, refresh);
        connect(l->List(), &QAbstractItemModel::rowsInserted, this, refresh);
        connect(l->List(), &QAbstractItemModel::modelReset, this, refresh);
        connect(l->List(), &QAbstractItemModel::dataChanged, this, refresh);
    }
    connect(groupList_, &core::ui::ListView::PopupRequested, this,
            [this](int, const QPoint& at) { ShowPopup(QStringLiteral("Group"), at); });
    connect(groupsOnlyList_, &core::ui::ListView::PopupRequested, this,
            [this](int, const QPoint& at) { ShowPopup(QStringLiteral("Group"), at); });
    connect(recipientList_, &core::ui::ListView::PopupRequested, this,
            [this](int, const QPoint& at) { ShowPopup(QStringLiteral("Recipient"), at); });
    // Hover highlighting: the hovered row turns bold, and the previously hovered one loses bold
    // unless it is selected. hotRow points at a member so the last row is remembered between
    // signals. Example: hovering row 2 and then row 5 un-bolds 2, unless it is selected, and bolds
    // 5; a row of -1 only un-bolds.
    auto hot = [this](core::ui::ListView* l, int* hotRow) {
        connect(l, &core::ui::ListView::RowHovered, this, [l, hotRow](int row) {
            if (*hotRow >= 0 && *hotRow != row && !l->IsRowSelected(*hotRow))
                l->List()->SetBold(*hotRow, false);
            *hotRow = row;
            if (row >= 0) l->List()->SetBold(row, true);
        });
    };
    hot(groupList_, &hotGroupRow_);
    hot(groupsOnlyList_, &hotGroupsOnlyRow_);
}

void MainWindow::BuildHistoryTab(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* frame = new QGroupBox(QStringLiteral("Previously Sent Messages"), tab);
    frame->setObjectName(QStringLiteral("FrameHistory"));
    auto* h = new QHBoxLayout(frame);
    sentList_ = new core::ui::ListView(frame);
    sentList_->setObjectName(QStringLiteral("lstMessages"));
    sentList_->List()->SetColumns({QStringLiteral("Subject"), QStringLiteral("Date Sent")});
    sentList_->SetListFont(8, false);
    sentList_->SetColumnLayout(0, 130);
    h->addWidget(sentList_, 1);
    auto* col = new QVBoxLayout;
    col->addWidget(MakeButton(QStringLiteral("cmdOpenMsg"), QStringLiteral("Open"), frame));
    col->addWidget(MakeButton(QStringLiteral("Command9"), QStringLiteral("Delete"), frame));
    col->addStretch(1);
    h->addLayout(col);
    v->addWidget(frame);
    connect(sentList_, &core::ui::ListView::PopupRequested, this,
            [this](int, const QPoint& at) { ShowPopup(QStringLiteral("Messages"), at); });
    connect(sentList_, &core::ui::ListView::RowHovered, this, [this](int row) {
        // The history list does the same without the selection check, so a selected row loses its
        // bold too.
        if (hotSentRow_ >= 0 && hotSentRow_ != row) sentList_->List()->SetBold(hotSentRow_, false);
        hotSentRow_ = row;
        if (row >= 0) sentList_->List()->SetBold(row, true);
    });
}

void MainWindow::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    statusText_ = new QLabel(bar);
    statusText_->setObjectName(QStringLiteral("StatusPanel1"));
    statusText_->setFrameShape(QFrame::StyledPanel);
    statusText_->setFrameShadow(QFrame::Sunken);
    // Stretch 1 gives the text label all the width not taken by the permanent action panel.
    bar->addWidget(statusText_, 1);
    actionPanel_ = new QToolButton(bar);
    actionPanel_->setObjectName(QStringLiteral("StatusPanel2"));
    actionPanel_->setMinimumWidth(130);
    actionPanel_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addPermanentWidget(actionPanel_);
    // The panel's caption decides what a click does; see ClickActionPanel.
    connect(actionPanel_, &QToolButton::clicked, this, &MainWindow::ClickActionPanel);
}

void MainWindow::SetStatusText(const QString& text) {
    statusText_->setText(text);
}
QString MainWindow::StatusText() const {
    return statusText_->text();
}
QString MainWindow::ActionPanelText() const {
    // Text is returned when the panel is visible or merely not hidden, so it is available before
    // the window is on screen; after hide() the result is an empty string.
    return actionPanel_->isVisible() || !actionPanel_->isHidden() ? actionPanel_->text()
                                                                  : QString();
}

bool MainWindow::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        SetStatusText(static_cast<QStatusTipEvent*>(e)->tip());
        // Consuming the event keeps QMainWindow from also showing the tip as a temporary status
        // bar message over the label.
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The outer size may not go below 484 x 514 pixels.
    const int dx = frameGeometry().width() - geometry().width();
    const int dy = frameGeometry().height() - geometry().height();
    setMinimumSize(qMax(0, kMinOuterWidth - dx), qMax(0, kMinOuterHeight - dy));
}

int MainWindow::CurrentTab() const {
    return tabs_->currentIndex();
}

void MainWindow::SelectTab(int tab) {
    if (tabs_->currentIndex() != tab) tabs_->setCurrentIndex(tab);
}

// Keeps the action panel and the edit commands in step with the tab. On the edit tab the panel
// offers sending. On the group tab its caption names the view a click switches to. On any other
// tab the panel is hidden and the edit commands disabled. Any exception is swallowed.
void MainWindow::OnTabChanged(int tab) {
    try {
        if (tab == EditTab) {
            CheckEdit();
            actionPanel_->show();
            actionPanel_->setDown(false);
            actionPanel_->setAutoRaise(false);
            // ClickActionPanel compares these exact captions, so a caption changed here must be
            // changed there too.
            actionPanel_->setText(QStringLiteral("Prepare to Send"));
            actionPanel_->setToolTip(QStringLiteral("Prepare to Send this message now"));
        } else if (tab == GroupTab) {
            recipientList_->SetListFont(8, false);
            ToggleEditControls(false);
            actionPanel_->show();
            actionPanel_->setAutoRaise(true);
            if (groupsAndRecipientsView_) {
                actionPanel_->setText(QStringLiteral("Groups Only"));
                actionPanel_->setToolTip(QStringLiteral("Switch to Group only view"));
            } else {
                actionPanel_->setText(QStringLiteral("Groups/Recipients"));
                actionPanel_->setToolTip(QStringLiteral("Switch to Group/Recipient view"));
            }
            RecipControls();
        } else {
            ToggleEditControls(false);
            actionPanel_->setText(QString());
            actionPanel_->setToolTip(QString());
            actionPanel_->hide();
        }
    } catch (...) {
    }
}

void MainWindow::SetGroupsAndRecipientsView(bool on) {
    groupsAndRecipientsView_ = on;
    groupsOnlyFrame_->setVisible(!on);
    groupsFrame_->setVisible(on);
    recipientsFrame_->setVisible(on);
    // Re-running OnTabChanged updates the panel's caption to the new view while the group tab is
    // showing.
    if (CurrentTab() == GroupTab) OnTabChanged(GroupTab);
    if (on)
        RecipControls();
    else
        RecipNRControls();
}

void MainWindow::ToggleView() {
    if (groupsAndRecipientsView_) {
        // "Groups Only"
        SetGroupsAndRecipientsView(false);
        RecipNRControls();
    } else {
        // "Groups/Recipients"
        for (core::ui::ListView* l : {groupList_, groupsOnlyList_}) {
            // Switching back clears selection and bold on both group lists, empties the recipient
            // list and resets the hovered rows to -1, so the hover handler un-bolds no stale row.
            l->ClearRowSelection();
            for (int r = 0; r < l->List()->Count(); ++r) l->List()->SetBold(r, false);
        }
        hotGroupRow_ = hotGroupsOnlyRow_ = -1;
        recipientList_->List()->Clear();
        SetGroupsAndRecipientsView(true);
        RecipControls();
    }
    recipientList_->SetListFont(8, false);
    groupList_->SetListFont(8, false);
}

void MainWindow::ClickActionPanel() {
    const QString text = actionPanel_->text();
    if (text == u"Prepare to Send" || text == u"Send") {
        // The panel is held down while ID_Send is dispatched and shows as pressed until the
        // handler returns.
        actionPanel_->setDown(true);
        dispatcher_.Dispatch(QStringLiteral("ID_Send"));
        actionPanel_->setDown(false);
    } else if (text == u"Groups/Recipients" || text == u"Groups Only") {
        // Any other caption, such as the empty one on the history tab, does nothing.
        ToggleView();
    }
}

void MainWindow::ToggleEditControls(bool on) {
    // These are the same six command ids that CheckEdit enables one by one.
    for (const char* id : {"ID_Undo", "ID_Cut", "ID_Copy", "ID_Paste", "ID_Clear", "ID_SelectAll"})
        bars_->SetEnabled(QLatin1String(id), on);
}

namespace {
// Only line and text edits can hold a selection, and any other widget reports none.
bool HasSelection(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->hasSelectedText();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->textCursor().hasSelection();
    return false;
}
bool CanPaste(QWidget* w) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // Non-empty clipboard text allows pasting into any editor, and a QTextEdit may also accept
    // other clipboard formats through canPaste.
    const bool clip = mime && mime->hasText() && !mime->text().isEmpty();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->canPaste() || clip;
    return clip;
}
bool CanUndo(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->isUndoAvailable();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->document()->isUndoAvailable();
    return false;
}
}  // namespace

// Only the three composer editors count, and focus anywhere else gives null.
QWidget* MainWindow::ActiveEditControl() const {
    QWidget* f = focusWidget();
    if (f == bodyEditor_ || f == subjectBox_ || f == htmlFileBox_) return f;
    return nullptr;
}

void MainWindow::CheckEdit() {
    try {
        QWidget* c = ActiveEditControl();
        // With no editor focused the body editor is used and, when visible, given focus, so
        // calling CheckEdit can move focus into the message body.
        if (!c) {
            if (bodyEditor_->isVisible()) bodyEditor_->setFocus();
            c = bodyEditor_;
        }
        // Select All is enabled whenever the rules run, while Copy, Cut and Clear follow the
        // selection.
        bars_->SetEnabled(QStringLiteral("ID_SelectAll"), true);
        const bool sel = HasSelection(c);
        bars_->SetEnabled(QStringLiteral("ID_Copy"), sel);
        bars_->SetEnabled(QStringLiteral("ID_Cut"), sel);
        bars_->SetEnabled(QStringLiteral("ID_Clear"), sel);
        bars_->SetEnabled(QStringLiteral("ID_Paste"), CanPaste(c));
        bars_->SetEnabled(QStringLiteral("ID_Undo"), CanUndo(c));
    } catch (...) {
        // An exception leaves all six edit commands disabled.
        ToggleEditControls(false);
    }
}

// Prepares the Edit popup for the editor it opens on. The HTML box hides merging, text insertion
// and spell check and shows Select HTML instead. The method does nothing without the menu or a
// control.
void MainWindow::CheckPopStatus(QWidget* control) {
    QMenu* m = popups_.value(QStringLiteral("Edit"));
    if (!m || !control) return;
    auto act = [m](const char* name) { return m->findChild<QAction*>(QLatin1String(name)); };
    const bool sel = HasSelection(control);
    act("Popup.Edit.Undo")->setEnabled(CanUndo(control));
    act("Popup.Edit.Copy")->setEnabled(sel);
    act("Popup.Edit.Cut")->setEnabled(sel);
    act("Popup.Edit.Clear")->setEnabled(sel);
    act("Popup.Edit.Paste")->setEnabled(CanPaste(control));
    act("Popup.Edit.SelectAll")->setEnabled(true);
    const bool html = control == htmlFileBox_;
    for (const char* n : {"Popup.Edit.Merge", "Popup.Edit.InsertText", "Popup.Edit.SpellCheck",
                          "Popup.Edit.SepMerge"})
        act(n)->setVisible(!html);
    act("Popup.Edit.SelectHTML")->setVisible(html);
    // Default entry: Copy with a selection, else Undo, else Paste.
    QAction* def = nullptr;
    if (sel)
        def = act("Popup.Edit.Copy");
    else if (act("Popup.Edit.Undo")->isEnabled())
        def = act("Popup.Edit.Undo");
    else if (act("Popup.Edit.Paste")->isEnabled())
        def = act("Popup.Edit.Paste");
    m->setDefaultAction(def);
}

void MainWindow::RecipControls() {
    // Column 1 holds the recipient count as text. Example: " 12 " gives 12 and enables the
    // recipient buttons, while "0", an empty cell or non-numeric text gives 0. Copy and Move also
    // need a second group as a target, so a single group never enables them.
    const int row = groupList_->SelectedRow();
    bool group = false, recips = false, copyMove = false;
    if (row >= 0) {
        group = true;
        recips = groupList_->List()->Cell(row, 1).trimmed().toLongLong() != 0;
        copyMove = recips && groupList_->List()->Count() >= 2;
    }
    // Modify and Delete for recipients follow the group's count, not the recipient selection.
    const bool userSel = recips;
    for (const char* n : {"cmdModGroup", "cmdDelete", "cmdAddUser"})
        Button(QLatin1String(n))->setEnabled(group);
    for (const char* n : {"cmdModUser", "cmdDelUser"})
        Button(QLatin1String(n))->setEnabled(userSel);
    for (const char* n : {"cmdCopy", "cmdMove"}) Button(QLatin1String(n))->setEnabled(copyMove);
    for (const char* n : {"cmdFind", "Command5"}) Button(QLatin1String(n))->setEnabled(recips);
    // Import stays enabled even when no group is selected.
    Button(QStringLiteral("Command10"))->setEnabled(true);
}

void MainWindow::RecipNRControls() {
    // The same rules apply to the groups-only view: searching and exporting need recipients, and
    // Import is always on.
    const int row = groupsOnlyList_->SelectedRow();
    const bool group = row >= 0;
    const bool recips = group && groupsOnlyList_->List()->Cell(row, 1).trimmed().toLongLong() != 0;
    for (const char* n : {"cmdNRModify", "cmdNRDelete", "cmdNRAddRec"})
        Button(QLatin1String(n))->setEnabled(group);
    for (const char* n : {"cmdNRSearch", "cmdNRExport"})
        Button(QLatin1String(n))->setEnabled(recips);
    Button(QStringLiteral("cmdNRImport"))->setEnabled(true);
}

bool MainWindow::MessageModified() const {
    // When the hook is set, it replaces the editor document's own modified flag for both reading
    // and writing.
    if (hooks_.messageModified) return hooks_.messageModified();
    return bodyEditor_->document()->isModified();
}
void MainWindow::SetMessageModified(bool on) {
    if (hooks_.setMessageModified)
        hooks_.setMessageModified(on);
    else
        bodyEditor_->document()->setModified(on);
}

settings::EditorFontSettings MainWindow::EditorFont() const {
    const QFont f = bodyEditor_->font();
    settings::EditorFontSettings s;
    s.Name = f.family();
    // A font sized in pixels reports a point size of -1, so 8 is stored instead.
    s.Size = f.pointSizeF() > 0 ? f.pointSizeF() : 8;
    s.Bold = f.bold();
    s.Italic = f.italic();
    return s;
}

settings::EditorFontSettings MainWindow::DesktopEditorFont() {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    settings::EditorFontSettings s;
    s.Name = QFontInfo(fixed).family();
    const double points =
        fixed.pointSizeF() > 0 ? fixed.pointSizeF() : QFontInfo(fixed).pointSizeF();
    // Example: a 10.5-point system font is stored as 11, and sizes are kept between 7 and 72. Bold
    // and italic stay at their defaults.
    s.Size = std::clamp(qRound(points), 7, 72);
    return s;
}

void MainWindow::ApplyEditorFont(const settings::EditorFontSettings& s) {
    QFont f = bodyEditor_->font();
    f.setFamily(s.Name);
    f.setPointSizeF(s.Size);
    f.setBold(s.Bold);
    f.setItalic(s.Italic);
    bodyEditor_->setFont(f);
    QFont sf = subjectBox_->font();
    // The subject box takes only the family and keeps its own size and style.
    sf.setFamily(s.Name);
    subjectBox_->setFont(sf);
}

namespace {
double ScreenTwipsPerPixel(const QWidget* w) {
    const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    // Uses the primary screen when the widget has none yet, and 96 dots per inch when there is no
    // screen at all.
    return TwipsPerPixel(s ? s->logicalDotsPerInchX() : 96);
}
}  // namespace

void MainWindow::LoadScreenSettings(const QString& iniFile) {
    bool gr = true;
    // gr starts true and receives the stored view choice from ReadWindowLayout.
    const settings::WindowLayout stored = settings::ReadWindowLayout(iniFile, &gr);
    try {
        SetGroupsAndRecipientsView(gr);
    } catch (...) {
    }
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const double tpp = ScreenTwipsPerPixel(this);
    const QRect sg = screen->geometry();
    // Stored layouts are in twips, so the screen size is converted to twips for planning, and the
    // results are converted back to pixels with px.
    const int sw = qRound(sg.width() * tpp), sh = qRound(sg.height() * tpp);
    const GeometryPlan plan = PlanWindowGeometry(stored, sw, sh);
    auto px = [tpp](int twips) { return qRound(twips / tpp); };
    // extraW and extraH are the frame's share of the outer size: stored sizes include the frame,
    // but resize takes the client size.
    const int extraW = frameGeometry().width() - width(),
              extraH = frameGeometry().height() - height();
    switch (plan.kind) {
        case GeometryPlan::Kind::Maximise:
            setWindowState(windowState() | Qt::WindowMaximized);
            break;
        case GeometryPlan::Kind::Place:
            resize(qMax(1, px(plan.Width) - extraW), qMax(1, px(plan.Height) - extraH));
            // Stored positions are relative to the screen's top-left corner, matching
            // CurrentLayout.
            move(sg.x() + px(plan.Left), sg.y() + px(plan.Top));
            break;
        case GeometryPlan::Kind::Centre: {
            // Before any size was stored the window opens at a size that suits the screen.
            if (!settings::StoredInFile(iniFile, &settings::WindowLayout::Width)) {
                const QRect avail = screen->availableGeometry();
                const auto [fw, fh] =
                    FirstWindowSize(avail.width(), avail.height(), kMinOuterWidth, kMinOuterHeight);
                resize(fw - extraW, fh - extraH);
            }
            const QSize outer = frameGeometry().size();
            // The window is centred by its outer size on the full screen geometry, not on the
            // available area.
            move(sg.x() + (sg.width() - outer.width()) / 2,
                 sg.y() + (sg.height() - outer.height()) / 2);
            break;
        }
    }
}

// Works in reverse of LoadScreenSettings: it stores the outer frame size and position in twips,
// with the position relative to the screen's origin. Example: with tpp 15, an 800-pixel-wide frame
// is stored as Width 12000.
settings::WindowLayout MainWindow::CurrentLayout() const {
    const double tpp = ScreenTwipsPerPixel(this);
    const QRect f = frameGeometry();
    const QScreen* screen = this->screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    settings::WindowLayout l;
    l.Width = qRound(f.width() * tpp);
    l.Height = qRound(f.height() * tpp);
    l.Left = qRound((f.x() - origin.x()) * tpp);
    l.Top = qRound((f.y() - origin.y()) * tpp);
    // The state is 1 for minimised, 2 for maximised and 0 otherwise; minimised wins when both
    // apply.
    l.WinState = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    return l;
}

}  // namespace app
