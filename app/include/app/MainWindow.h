// The main window "Corvane Flockpost": three tabs (message editor, groups and recipients,
// message history), menu bar, three toolbars, status bar with its action panel, popup
// menus, and the command dispatcher every menu entry, tool and button goes through.
//
// Other subsystems never get included here: they register handlers with dispatcher()
// under the command identifiers ("ID_Send"), the button names ("cmdAddGroup") and the
// popup entry identifiers ("Popup.Group.Modify"), and hooks() for the start-up steps.
#pragma once

#include "app/CommandDispatcher.h"
#include "core/ui/CommandBars.h"
#include "core/ui/ListView.h"
#include "settings/AppSettings.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QToolButton;

namespace app {

// Steps of start-up and shutdown that belong to other subsystems. Empty = nothing.
struct ShellHooks {
    std::function<void()> loadMessages;    // fill the sent-messages list
    std::function<void()> loadDBGroups;    // fill the group lists and the group chooser
    std::function<void()> closeDatabase;   // close the group database the window holds
    std::function<void()> firstRunWizard;  // modal; writes the welcome flag itself
    std::function<void()> loadPlugins;
    std::function<void()> deletePlugins;
    std::function<void()> sortSentMessages;
    // The document named on the command line: a message document (ends in "fkx") or a
    // text file for the body.
    std::function<void(const QString& path)> parseMessage;
    std::function<void(const QString& path)> parseTextMessage;
    std::function<void()> saveMessage;    // "save before exiting?" Yes
    std::function<void()> prepareToSend;  // the action panel's "Prepare to Send"
    // The message's modified flag, kept by the composer with the message.
    // Without them the body editor's own flag stands in.
    std::function<bool()> messageModified;
    std::function<void(bool)> setMessageModified;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Tabs of the tab area.
    enum Tab { EditTab = 0, GroupTab = 1, HistoryTab = 2 };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    CommandDispatcher& Dispatcher() { return dispatcher_; }
    core::ui::CommandBars& Bars() { return *bars_; }
    ShellHooks& Hooks() { return hooks_; }

    // Status panel 1 (descriptions and progress texts of long operations).
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Status panel 2 (the action panel).
    QString ActionPanelText() const;
    QToolButton* ActionPanel() const { return actionPanel_; }
    void ClickActionPanel();

    // Lists.
    core::ui::ListView* GroupList() const { return groupList_; }  // groups and recipients view
    core::ui::ListView* RecipientList() const { return recipientList_; }
    core::ui::ListView* GroupsOnlyList() const { return groupsOnlyList_; }  // groups-only view
    core::ui::ListView* SentList() const { return sentList_; }
    // Composer controls (the composer binds them to its draft).
    QComboBox* GroupChooser() const { return groupChooser_; }
    QComboBox* PriorityChooser() const { return priorityChooser_; }
    QLineEdit* SubjectBox() const { return subjectBox_; }
    QTextEdit* BodyEditor() const { return bodyEditor_; }
    QLineEdit* HtmlBox() const { return htmlFileBox_; }
    QComboBox* AttachmentChooser() const { return attachmentList_; }
    QComboBox* AttachmentPaths() const { return attachmentPaths_; }
    // Any button of the window by its control name ("cmdAddGroup", "Command9", ...).
    QPushButton* Button(const QString& name) const;
    // A popup menu: "Group", "Recipient", "Messages", "Search", "Edit".
    QMenu* Popup(const QString& name) const;
    QWidget* BannerArea() const { return banner_; }

    // Tabs and views.
    int CurrentTab() const;
    void SelectTab(int tab);
    bool GroupsAndRecipientsView() const { return groupsAndRecipientsView_; }
    void SetGroupsAndRecipientsView(bool on);
    void ToggleView();

    // Command state.
    void CheckEdit();
    void ToggleEditControls(bool on);
    void CheckPopStatus(QWidget* control);
    void RecipControls();
    void RecipNRControls();

    // Geometry in twips (the screen's resolution converts).
    void LoadScreenSettings(const QString& iniFile);
    settings::WindowLayout CurrentLayout() const;

    // The message's modified flag (Hooks().messageModified when set).
    bool MessageModified() const;
    void SetMessageModified(bool on);

    // Life cycle flags.
    bool SecondInstance() const { return secondInstance_; }
    void SetSecondInstance(bool on) { secondInstance_ = on; }
    // The session is ending (logout, SIGTERM): close asks nothing but still saves.
    void SetSystemShutdown(bool on) { systemShutdown_ = on; }
    bool ShutDownDone() const { return shutDownDone_; }
    // Set by the start-up once the settings are loaded. Until then a shutdown (SIGTERM
    // during start-up) saves nothing, so defaults never overwrite the user's settings.
    void SetSettingsLoaded(bool on) { settingsLoaded_ = on; }
    // Where settings are saved at shutdown.
    void SetSavePlace(const settings::SettingsPlace& place) { place_ = place; }
    const settings::SettingsPlace& SavePlace() const { return place_; }
    settings::EditorFontSettings EditorFont() const;
    void ApplyEditorFont(const settings::EditorFontSettings& font);
    // The editor font of a settings file that names none: the desktop's fixed-width font
    // at its normal size, plain.
    static settings::EditorFontSettings DesktopEditorFont();

    // Closes the window the way the Exit command does (Unloadme).
    void Unloadme();
    // Writes back the state kept in memory; run once from the window's unload.
    void ShuttingDown();

    // The tokens of the merge commands, by identifier.
    static QString MergeToken(const QString& id);
    // The line the Unsubscribe Line command puts in the body; its token
    // becomes the recipient's unsubscribe address when the message is built.
    static QString UnsubscribeLineText();

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void BuildTabs();
    void BuildComposer(QWidget* tab);
    void BuildGroupTab(QWidget* tab);
    void BuildHistoryTab(QWidget* tab);
    void BuildStatusBar();
    void BuildCommands();
    void BuildPopups();
    void RegisterBuiltIns();
    void OnTabChanged(int tab);
    bool BeforeCommand(const QString& id);
    QWidget* ActiveEditControl() const;
    void EditCommand(const QString& id, QWidget* control);
    void InsertToken(const QString& token, QWidget* target);
    void InsertUnsubscribeLine();
    void ShowPopup(const QString& name, const QPoint& globalPos, QWidget* control = nullptr);
    QPushButton* MakeButton(const QString& name, const QString& caption, QWidget* parent);
    bool ConfirmClose();
    void UnloadWindow();

    CommandDispatcher dispatcher_;
    core::ui::CommandBars* bars_ = nullptr;
    ShellHooks hooks_;
    settings::SettingsPlace place_;

    QWidget* banner_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    // The first tab, the composer's controls.
    QComboBox* groupChooser_ = nullptr;     // "Send To:"
    QComboBox* priorityChooser_ = nullptr;  // High, Normal, Low
    QLineEdit* subjectBox_ = nullptr;
    QTextEdit* bodyEditor_ = nullptr;
    QLineEdit* htmlFileBox_ = nullptr;      // "Optional HTML Message:"
    QComboBox* attachmentList_ = nullptr;   // "File Attachments:", name and size
    QComboBox* attachmentPaths_ = nullptr;  // hidden: the attachments' full paths
    // The second tab: the groups and recipients view, or the groups-only view.
    QGroupBox* groupsFrame_ = nullptr;
    QGroupBox* recipientsFrame_ = nullptr;
    QGroupBox* groupsOnlyFrame_ = nullptr;
    core::ui::ListView* groupList_ = nullptr;
    core::ui::ListView* recipientList_ = nullptr;
    core::ui::ListView* groupsOnlyList_ = nullptr;
    // The third tab.
    core::ui::ListView* sentList_ = nullptr;  // the sent-messages archive
    QLabel* statusText_ = nullptr;
    QToolButton* actionPanel_ = nullptr;
    QHash<QString, QMenu*> popups_;
    QPointer<QWidget> popupControl_;  // the edit control the edit popup was opened for
    // The rows shown in bold under the pointer (-1: none).
    int hotGroupRow_ = -1, hotGroupsOnlyRow_ = -1, hotSentRow_ = -1;

    bool groupsAndRecipientsView_ = true;
    bool secondInstance_ = false;
    bool systemShutdown_ = false;
    bool closing_ = false;
    bool shutDownDone_ = false;
    bool settingsLoaded_ = false;
};

}  // namespace app
