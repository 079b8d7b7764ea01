// The plug-in host in the main window: menu entries from the settings file, plug-in runs
// through the glue with real plug-in processes, and the information window.
#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/IniFile.h"
#include "core/ui/Desktop.h"
#include "messages/Draft.h"
#include "messages/ui/Composer.h"
#include "plugins/ui/AboutPlugins.h"
#include "settings/AppSettings.h"
#include "testkit/GuiTest.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>

using testkit::GuiTest;

namespace {

// Tests the plug-in host: the Plug-ins menu built from the settings file, runs of real plug-in
// processes through the Python glue, and the About Plug-ins window. The fixture builds a window
// whose settings file and default folder are in the test directory, wires messages and plug-ins
// into it, and counts calls to the group-reload and prepare-to-send hooks. Slots are written to
// the Plugins section as PluginN and PluginNameN. LoadPlugins turns the usable slots into menu
// entries dispatched as ID_uPluginN. The scripted plug-in takes from plugin-script.json the items
// it sets, and writes what it saw and its arguments to JSON files that the tests read back.
class PluginHostTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        settings::GlobalSettings() = settings::AppSettings();
        MakeWindow();
    }
    void MakeWindow() {
        // MakeWindow is also called again inside a test. The old window is marked a second
        // instance before it is replaced, so destroying it writes nothing.
        if (w) w->SetSecondInstance(true);
        w = std::make_unique<app::MainWindow>();
        settings::SettingsPlace place = settings::DefaultSettingsPlace();
        place.IniFile = Ini();
        place.DefaultFolder = Dir();
        w->SetSavePlace(place);
        w->SetSettingsLoaded(true);
        // What a plug-in hands back goes into the composer's draft.
        app::WireMessages(*w);
        app::WirePlugins(*w);
        // The hooks only count. The counters are fields of the fixture, so tests with several runs
        // reset them per run.
        w->Hooks().loadDBGroups = [this] { ++reloads; };
        w->Hooks().prepareToSend = [this] { ++preparations; };
        // Order matters: index 0 is Alpha, the group a run falls back to when a plug-in names one
        // the chooser lacks.
        for (const char* g : {"Alpha", "Friends", "Zeta"}) w->GroupChooser()->addItem(g);
        w->show();
    }
    void TearDown() override {
        w->SetSecondInstance(true);
        w.reset();
        GuiTest::TearDown();
    }
    QString Ini() const { return Path(QStringLiteral("ew.dat")); }
    // Writes both keys for slot n. A slot whose file is missing or whose name is empty gets no
    // menu entry.
    void List(int n, const QString& file, const QString& name) {
        core::WriteIniValue(Ini(), "Plugins", QStringLiteral("Plugin%1").arg(n), file);
        core::WriteIniValue(Ini(), "Plugins", QStringLiteral("PluginName%1").arg(n), name);
    }
    // The "Plug-ins" menu as its entries' texts; "-" for a separator.
    QStringList Menu() const {
        QStringList texts;
        // The menu is found by its displayed title, so this returns an empty list if the title
        // changes.
        for (QAction* a : w->menuBar()->actions())
            if (a->text() == "Plug-ins")
                for (QAction* e : a->menu()->actions())
                    texts << (e->isSeparator() ? "-" : e->text());
        return texts;
    }
    // A copy of the scripted plug-in under a folder and name with spaces.
    QString ScriptedPlugin() {
        // The glue module is copied beside the plug-in so its import finds it, and owner execute
        // permission lets the script be started directly as a program.
        QDir(Dir()).mkpath("My Plugins");
        const QString p = Path("My Plugins/scripted plugin.py");
        QFile::copy(SCRIPTED_PLUGIN, p);
        QFile::copy(GLUE_PYTHON_DIR "/flockglue.py", Path("My Plugins/flockglue.py"));
        QFile(p).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return p;
    }
    // The scripted plug-in reads this file. An ASSERT here returns only from this helper, not from
    // the calling test.
    void Script(const QJsonObject& items) {
        QFile f(Path("plugin-script.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(items).toJson());
    }
    QJsonDocument Json(const QString& name) {
        QFile f(Path(name));
        // A missing or unreadable file gives an empty document, so the comparison fails instead of
        // crashing.
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
    }

    std::unique_ptr<app::MainWindow> w;
    int reloads = 0, preparations = 0;
};

TEST_F(PluginHostTest, MenuEntriesFollowTheUsableSlots) {
    const QString exists = Path("tool");
    // Creating an empty file gives a path that exists, which is all a slot needs to be usable.
    QFile(exists).open(QIODevice::WriteOnly);
    struct Row {
        const char* name;
        std::vector<std::tuple<int, QString, QString>> filled;
        QStringList menu;
    };
    // Separator rule, as the rows show: slots 2 and 5 give entries directly under About Plug-ins,
    // while any use of slot 1 puts a separator before its entry. The third row drops a slot with a
    // missing file and one with an empty name.
    const Row rows[] = {
        {"filled 2 and 5, no separator",
         {{2, exists, "Two"}, {5, exists, "Five"}},
         {"About Plug-ins", "Two", "Five"}},
        {"slot 1 gets the separator",
         {{1, exists, "One"}, {3, exists, "Three"}},
         {"About Plug-ins", "-", "One", "Three"}},
        {"missing file or empty name",
         {{1, Path("gone"), "Gone"}, {2, exists, ""}, {4, exists, "Four"}},
         {"About Plug-ins", "Four"}},
    };
    for (const Row& row : rows) {
        // Removing the settings file and rebuilding the window starts every row with no slots from
        // earlier rows.
        QFile::remove(Ini());
        MakeWindow();
        for (const auto& [n, file, name] : row.filled) List(n, file, name);
        app::LoadPlugins(*w);
        EXPECT_EQ(Menu(), row.menu) << row.name;
        // DeletePlugins removes the menu entries and the command action of every slot up to
        // kMaxPlugins, not only the filled ones.
        app::DeletePlugins(*w);
        EXPECT_FALSE(Menu().contains("Four")) << row.name;
        for (int n = 1; n <= plugins::kMaxPlugins; ++n)
            EXPECT_EQ(w->Bars().Action(plugins::PluginCommandId(n)), nullptr) << row.name;
    }
}

// The sample plug-in fills its template and hands the message to Prepare to Send.
TEST_F(PluginHostTest, SamplePluginRoundTripThroughTheGui) {
    // Laid out as installed: share/flockpost/plugins and share/flockpost/python.
    QDir(Dir()).mkpath("share/plugins");
    // The template is copied next to the sample plug-in, and the glue goes in a python folder
    // beside plugins, the layout the sample looks in.
    QDir(Dir()).mkpath("share/python");
    const QString sample = Path("share/plugins/template_mailer.py");
    const QString tpl = Path("share/plugins/welcome.txt");
    QFile::copy(SAMPLE_PLUGIN, sample);
    QFile::copy(QStringLiteral(SAMPLE_PLUGIN).replace("template_mailer.py", "welcome.txt"), tpl);
    QFile::copy(GLUE_PYTHON_DIR "/flockglue.py", Path("share/python/flockglue.py"));
    // The sample's own settings file points it at the template copied above.
    core::WriteIniValue(Path("template-mailer.ini"), "Template", "Last", tpl);
    List(1, sample, "Template Mailer");
    app::LoadPlugins(*w);
    w->SubjectBox()->setText("old");
    w->Dispatcher().Dispatch("ID_uPlugin1");
    // Any prompt at all fails the test, with its text reported.
    for (const auto& s : prompts.shown) ADD_FAILURE() << s.text.toStdString();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The template fills in today's date in ISO form; the subject's earlier "old" text is
    // replaced.
    EXPECT_EQ(w->SubjectBox()->text(), "News for " + today);
    EXPECT_EQ(w->BodyEditor()->toPlainText(),
              "Hello,\n\nthis is the news of " + today + ": \"News for " + today + "\".\n");
    EXPECT_EQ(w->GroupChooser()->currentText(), "Friends");
    EXPECT_EQ(w->HtmlBox()->text(), "");
    // The composer's draft holds it, loaded as a message is: unmodified.
    const messages::Draft& draft = app::ComposerOf(*w)->Draft();
    EXPECT_EQ(draft.Subject(), "News for " + today);
    EXPECT_EQ(draft.Body(), w->BodyEditor()->toPlainText());
    EXPECT_EQ(draft.Group(), "Friends");
    // The draft is loaded the way a saved message is, so it is not marked modified, and the run
    // goes straight to prepare to send without reloading groups.
    EXPECT_FALSE(w->MessageModified());
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(w->isEnabled());
    // The settings were saved for the plug-in and still list it.
    EXPECT_EQ(core::ReadIniValue(Ini(), "Plugins", "PluginName1", {}), "Template Mailer");
}

// What the main program does with what a plug-in leaves behind.
TEST_F(PluginHostTest, WhatThePluginHandsBack) {
    // The plug-in is listed in slot 3 and is dispatched as ID_uPlugin3.
    const QString plugin = ScriptedPlugin();
    List(3, plugin, "Scripted");
    app::LoadPlugins(*w);
    const QString info =
        "A new HTML Message has been loaded. Click Prepare to send when you are ready to send it.";
    // Pairs a value with true, the form used for items that survive the run. The "killed" row uses
    // false for the plug-in's own Subject, which vanished with it.
    const auto kept = [](const char* v) { return QJsonArray{v, true}; };
    struct Row {
        const char* name;
        QJsonObject items;
        int reloads, preparations;
        QStringList messages;
        QString subject, group;
    };
    // Each row gives the script, then the expected reloads, preparations, prompts, subject and
    // group. A run that sets nothing, or ABORT, reloads groups and leaves the fields alone.
    // Upper-case EDIT loads the message and shows the information prompt without sending.
    // Lower-case "edit" is treated like SEND and goes to prepare to send. An unknown group selects
    // the first chooser entry.
    const Row rows[] = {
        {"untouched", {}, 1, 0, {}, "before", "Alpha"},
        // Killed: its own item went with it; the host's item it changed stayed.
        {"killed",
         {{"SendMode", QJsonArray{"EDIT", false}},
          {"Subject", QJsonArray{"lost", false}},
          {"__kill__", true}},
         0,
         0,
         {"An error was encountered via the following tool: ID_uPlugin3\n\nExact Error: "
          "Item 'Subject' not found - -2147181498"},
         "before",
         "Alpha"},
        {"EDIT with kept items",
         {{"SendMode", kept("EDIT")},
          {"Subject", kept("Hi")},
          {"TextVersion", kept("Body")},
          {"Group", kept("Zeta")},
          {"HTMLFile", kept("/tmp/x.html")}},
         0,
         0,
         {info},
         "Hi",
         "Zeta"},
        {"edit in lower case sends",
         {{"SendMode", kept("edit")},
          {"Subject", kept("Lower")},
          {"TextVersion", kept("")},
          {"Group", kept("Friends")}},
         0,
         1,
         {},
         "Lower",
         "Friends"},
        {"unknown group selects the first",
         {{"SendMode", kept("SEND")},
          {"Subject", kept("S")},
          {"TextVersion", kept("T")},
          {"Group", kept("Nobody")}},
         0,
         1,
         {},
         "S",
         "Alpha"},
        {"ABORT",
         {{"SendMode", kept("ABORT")}, {"Subject", kept("ignored")}},
         1,
         0,
         {},
         "before",
         "Alpha"},
    };
    for (const Row& row : rows) {
        // The window stays the same across rows, so the counters, prompts, subject and chosen
        // group are reset each time to keep rows independent.
        reloads = preparations = 0;
        prompts.shown.clear();
        w->SubjectBox()->setText("before");
        w->GroupChooser()->setCurrentIndex(0);
        Script(row.items);
        w->Dispatcher().Dispatch("ID_uPlugin3");
        QStringList shown;
        for (const auto& s : prompts.shown) shown << s.text;
        EXPECT_EQ(shown, row.messages) << row.name;
        EXPECT_EQ(reloads, row.reloads) << row.name;
        EXPECT_EQ(preparations, row.preparations) << row.name;
        EXPECT_EQ(w->SubjectBox()->text(), row.subject) << row.name;
        EXPECT_EQ(w->GroupChooser()->currentText(), row.group) << row.name;
    }
    EXPECT_EQ(w->HtmlBox()->text(), "");  // the last run's HTMLFile was left empty
    // The plug-in saw the published items and got its arguments without a shell.
    EXPECT_EQ(Json("plugin-saw.json").object(),
              (QJsonObject{{"SendMode", "ABORT"}, {"HTMLFile", ""}}));
    const QJsonArray argv = Json("plugin-argv.json").array();
    ASSERT_EQ(argv.size(), 2);
    EXPECT_EQ(argv[0].toString(), plugin);
    // The second argument is "/G" followed by the default folder with a trailing slash, passed
    // whole even though the folder may contain spaces.
    EXPECT_EQ(argv[1].toString(), "/G" + Dir() + "/");
}

TEST_F(PluginHostTest, FailuresAreReported) {
    // A file that cannot be started.
    const QString text = Path("not a program.txt");
    QFile(text).open(QIODevice::WriteOnly);
    List(2, text, "Broken");
    // A plug-in that asks for a message but leaves no subject.
    const QString plugin = ScriptedPlugin();
    List(4, plugin, "Forgetful");
    app::LoadPlugins(*w);

    w->Dispatcher().Dispatch("ID_uPlugin2");
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The launch failure prompt separates the plug-in name and the path with CRLF pairs and uses
    // the critical icon; groups are not reloaded.
    EXPECT_EQ(prompts.shown[0].text, "Unable to launch: Broken\r\n\r\n" + text);
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(reloads, 0);

    prompts.shown.clear();
    // SEND is kept, but Subject is not, so the host finds no subject when it reads the plug-in's
    // items back; this is reported as a dispatcher error, and nothing is prepared.
    Script({{"SendMode", QJsonArray{"SEND", true}}, {"Subject", QJsonArray{"gone", false}}});
    w->Dispatcher().Dispatch("ID_uPlugin4");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              "An error was encountered via the following tool: ID_uPlugin4\n\nExact Error: "
              "Item 'Subject' not found - -2147181498");
    EXPECT_EQ(preparations, 0);
    // The next run replaces the server left up by the failed one.
    prompts.shown.clear();
    Script({});
    w->Dispatcher().Dispatch("ID_uPlugin4");
    EXPECT_TRUE(prompts.shown.empty());
    // The untouched run that follows shows no prompt and reloads groups once, as a run that sets
    // nothing does.
    EXPECT_EQ(reloads, 1);
}

TEST_F(PluginHostTest, AboutPluginsWindow) {
    QStringList opened;
    bool accept = true;
    // Records every address and returns accept, so the same link can be tested both launching and
    // failing.
    core::ui::SetShellOpener([&](const QString& t) {
        opened << t;
        return accept;
    });
    plugins::ui::AboutPlugins about(w.get());
    about.show();
    EXPECT_EQ(about.windowTitle(), "Plug-ins");
    QLabel* link = about.Link();
    EXPECT_EQ(link->text(), "Check the Corvane Flockpost Plug-in Page Now!");
    EXPECT_EQ(link->toolTip(), plugins::ui::kPluginPage);
    // Entering the link makes it bold and underlined; entering the dialog itself clears both,
    // which is how the hover effect ends.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->font().bold() && link->font().underline());
    QCoreApplication::sendEvent(&about, &enter);
    EXPECT_FALSE(link->font().bold() || link->font().underline());

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{plugins::ui::kPluginPage});
    EXPECT_TRUE(prompts.shown.empty());
    // Once the opener fails, the click shows one warning that quotes the page address.
    accept = false;
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Unable to launch the default web browser\nPlease visit ") +
                  plugins::ui::kPluginPage +
                  " for information regarding Corvane Flockpost Plug-ins.");
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
    core::ui::SetShellOpener({});
}

}  // namespace
