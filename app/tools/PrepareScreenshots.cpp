// Renders the composer with a message, the Prepare to Send dialog and the
// preview into PNG files (offscreen):  prepare-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "app/MainWindow.h"
#include "app/Wiring.h"
#include "core/ProgramFolder.h"
#include "core/ui/Prompter.h"
#include "groups/layout/RecipientLayout.h"
#include "messages/Draft.h"
#include "messages/ui/Composer.h"
#include "recbox/RecBox.h"
#include "sendrun/ui/PrepareToSend.h"
#include "sendrun/ui/PreviewWindow.h"
#include "sendrun/ui/frmAdvSend.h"
#include "settings/AppSettings.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The output folder defaults to the current directory and is not created here; the save
    // results below are ignored, so a missing folder yields no files and no error.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir dir;
    // The trailing slash is needed because every later path is built by plain concatenation, as in
    // folder + "Members.gdb".
    const QString folder = dir.path() + QLatin1Char('/');
    // Everything the run writes goes under the temporary directory, which is removed when dir is
    // destroyed at the end of main.
    core::SetProgramFolder(folder);
    settings::AppSettings& s = settings::GlobalSettings();
    s.SmtpServer = QStringLiteral("mail.example.org");
    s.SmtpPort = QStringLiteral("587");
    s.EmailAddress = QStringLiteral("news@example.org");
    s.RealName = QStringLiteral("Hillside Walking Club");
    s.Signature = QStringLiteral("-- \r\nHillside Walking Club\r\nhttps://hillside.example.org");
    s.GroupLetSize = QStringLiteral("25");
    {
        // The block scope closes the record box and both QFile handles, flushing their data,
        // before any window is built.
        recbox::RecBox db;
        const std::string path = (folder + QStringLiteral("Members.gdb")).toStdString();
        // The table has to exist at the path before StartDb opens it.
        groups::layout::CreateGroupTable(db, path);
        db.StartDb(path);
        const char* people[][3] = {{"ann@example.org", "Ann", "Archer"},
                                   {"bob@example.org", "Bob", "Baker"}};
        for (const auto& p : people) {
            // Each person gets AddNew followed by three SetField calls, so the file ends up with
            // two rows.
            db.AddNew();
            db.SetField("EmailAddress", recbox::Value(std::string(p[0])));
            db.SetField("FirstName", recbox::Value(std::string(p[1])));
            db.SetField("LastName", recbox::Value(std::string(p[2])));
        }
        db.StopDb();
        // groups.lst holds one group file path per CRLF-terminated line; here it lists only the
        // Members.gdb file written above.
        QFile cat(folder + QStringLiteral("groups.lst"));
        if (cat.open(QIODevice::WriteOnly))
            cat.write((folder + QStringLiteral("Members.gdb\r\n")).toUtf8());
        QFile a(folder + QStringLiteral("Route map.pdf"));
        // The map is filler data: 48 × 1024 = 49152 bytes of 'x'.
        if (a.open(QIODevice::WriteOnly)) a.write(QByteArray(48 * 1024, 'x'));
    }
    // The prompter is a local object, so it is unset again before main returns and destroys it.
    core::ui::ScriptedPrompter prompter;
    core::ui::SetPrompter(&prompter);
    app::MainWindow w;
    messages::ui::Composer& c = app::WireMessages(w);
    // WireSending takes the composer returned by WireMessages, so the two calls must stay in this
    // order.
    sendrun::ui::PrepareToSend& p = app::WireSending(w, c);
    // The choosers are filled by hand, and "Members" matches the group file listed in groups.lst.
    w.GroupChooser()->addItem(QStringLiteral("Members"));
    w.PriorityChooser()->addItems(
        {QStringLiteral("High"), QStringLiteral("Normal"), QStringLiteral("Low")});
    messages::Draft& draft = c.Draft();
    draft.SetPriority(messages::Priority::Normal);
    draft.SetSubject(QStringLiteral("Spring walks for !*FIRST_NAME*!"));
    draft.SetBody(QStringLiteral(
        "Dear !*FIRST_NAME*!,\n\nThe spring programme is out: six walks between April and June, "
        "the first on the ridge above the reservoir.\nRoutes and meeting points are on "
        "https://hillside.example.org/spring and in the attached map.\n\nSee you on the hills!"));
    draft.SetAttachments({folder + QStringLiteral("Route map.pdf")});
    w.resize(760, 620);
    w.show();
    // Pending layout and paint events are processed first, so the grab shows a fully drawn window.
    QApplication::processEvents();
    w.grab().save(out + QStringLiteral("/messages-composer.png"));

    // The hook takes the place of running the dialog: it saves the dialog image, then calls
    // Preview, which reaches the showPreview hook below and saves the preview image, and finally
    // cancels. The result is prepare-dialog.png followed by prepare-preview.png.
    p.Hooks().runDialog = [&](sendrun::ui::frmAdvSend& d) {
        d.show();
        QApplication::processEvents();
        d.grab().save(out + QStringLiteral("/prepare-dialog.png"));
        d.Preview();
        d.Cancel();
    };
    p.Hooks().dialog.showPreview = [&](sendrun::ui::PreviewWindow& pw) {
        pw.show();
        QApplication::processEvents();
        pw.grab().save(out + QStringLiteral("/prepare-preview.png"));
        // Accepting closes the preview, and control returns to the Preview call inside the dialog
        // hook.
        pw.accept();
    };
    // Both hooks must be set before this dispatch, which drives the whole chain.
    w.Dispatcher().Dispatch(QStringLiteral("ID_Send"));
    core::ui::SetPrompter(nullptr);
    return 0;
}
