// Renders the main window on each tab, and in both views of the group tab, into PNG files
// under the offscreen platform:  flockpost_screenshots [folder]   (default: docs)
#include "app/MainWindow.h"
#include "core/ProgramFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>

namespace {

// The widgets are filled directly with sample rows. Both group lists get the same five groups,
// with each member count turned into text, and the group chooser gets their names.
void Fill(app::MainWindow& w) {
    const std::vector<std::pair<QString, int>> groups = {{"Customers 2026", 1250},
                                                         {"Newsletter", 48310},
                                                         {"Partners", 27},
                                                         {"Press", 0},
                                                         {"Volunteers", 312}};
    for (const auto& [name, count] : groups) {
        w.GroupList()->List()->AddRow({name, QString::number(count)});
        w.GroupsOnlyList()->List()->AddRow({name, QString::number(count)});
        w.GroupChooser()->addItem(name);
    }
    // The first group is shown selected and bold in the combined view, while the groups-only view
    // selects the second group ("Newsletter").
    w.GroupList()->SetSelectedRow(0);
    w.GroupList()->List()->SetBold(0, true);
    w.GroupsOnlyList()->SetSelectedRow(1);
    const QStringList people[] = {{"Ann", "Lee", "ann.lee@example.org"},
                                  {"Bruno", "Costa", "bruno@costa.example"},
                                  {"Chloé", "Martin", "chloe.martin@example.net"},
                                  {"Dmitri", "Ivanov", "d.ivanov@example.com"},
                                  {"Emma", "Schulz", "emma.schulz@example.de"},
                                  {"Farid", "Haddad", "farid@haddad.example"},
                                  {"Grace", "O'Neill", "grace.oneill@example.ie"}};
    for (const QStringList& p : people) w.RecipientList()->List()->AddRow(p);
    // Index 2 selects the third recipient (Chloé Martin).
    w.RecipientList()->SetRowSelected(2, true);
    const QStringList sent[] = {{"Spring offer for !*FIRST_NAME*!", "12/03/2026 09:14"},
                                {"February newsletter", "02/02/2026 18:30"},
                                {"Invitation: open day", "15/01/2026 11:02"},
                                {"Season's greetings", "20/12/2025 08:45"}};
    for (const QStringList& s : sent) w.SentList()->List()->AddRow(s);
    w.SentList()->SetSelectedRow(0);

    w.GroupChooser()->setCurrentIndex(0);
    w.PriorityChooser()->addItems({"High", "Normal", "Low"});
    // Index 1 picks "Normal" from the three priorities added just above.
    w.PriorityChooser()->setCurrentIndex(1);
    w.SubjectBox()->setText("Spring offer for !*FIRST_NAME*!");
    w.BodyEditor()->setPlainText(
        "Dear !*FIRST_NAME*!,\n\n"
        "our spring collection has arrived, and as one of our regular customers you get\n"
        "15% off everything until the end of April.\n\n"
        "Show this e-mail in the shop or use the code SPRING-!*USERNAME*! online.\n\n"
        "Kind regards,\n"
        "The team at Corvane Outfitters");
    w.HtmlBox()->setText("/home/ann/mailings/spring-offer.html");
    w.AttachmentChooser()->addItem("spring-catalogue.pdf");
    w.SetStatusText("Ready");
}

bool Save(app::MainWindow& w, const QString& file) {
    // Several event passes let layout and paint settle after a tab or view switch before the
    // window is grabbed.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const bool ok = w.grab().save(file, "PNG");
    // A "wrote" or "FAILED" line is printed for each file, and the bool returned feeds the exit
    // status.
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used only when none is set, so setting QT_QPA_PLATFORM lets the
    // tool run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    // mkpath also creates any missing parent folders.
    QDir().mkpath(out);
    QTemporaryDir folder;  // nothing of the user's is read or written
    core::SetProgramFolder(folder.path());

    // A fixed 9-point font makes the images independent of the desktop's font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QApplication::setFont(font);

    app::MainWindow w;
    w.ApplyEditorFont(app::MainWindow::DesktopEditorFont());  // the editor's first font
    Fill(w);
    w.resize(860, 660);
    w.show();
    // ok is combined with &= after every save, so a single failed image makes main return 1.
    bool ok = true;
    w.SelectTab(app::MainWindow::EditTab);
    w.BodyEditor()->setFocus();
    ok &= Save(w, out + "/main-edit-message.png");
    w.SelectTab(app::MainWindow::GroupTab);
    // true shows groups and recipients together, and false shows the groups-only view.
    w.SetGroupsAndRecipientsView(true);
    ok &= Save(w, out + "/main-group-setup.png");
    w.SetGroupsAndRecipientsView(false);
    w.SelectTab(app::MainWindow::GroupTab);
    ok &= Save(w, out + "/main-groups-only.png");
    // The combined view is restored before the history tab is captured.
    w.SetGroupsAndRecipientsView(true);
    w.SelectTab(app::MainWindow::HistoryTab);
    ok &= Save(w, out + "/main-message-history.png");
    w.SetSecondInstance(true);  // close without saving anything
    w.close();
    return ok ? 0 : 1;
}
