/*
 * Registers the main window's setup commands with its dispatcher, each opening a modal dialog on
 * the global settings, and sets the first-run wizard hook. The result of the last e-mail server
 * dialog is stored in a small QObject child of the window. That child is found again by object
 * name, so LastMailSetupResult can report the result later. A record is created only when the
 * window has none, so wiring twice reuses the existing one.
 */
#include "app/Wiring.h"

#include "core/FixedNames.h"

#include <QCoreApplication>
#include <QStringList>

#include "app/MainWindow.h"
#include "app/WelcomeWizard.h"
#include "core/ProgramFolder.h"
#include "settings/AppSettings.h"
#include "settings/ui/MailSetupDialog.h"
#include "settings/ui/SettingsDialogs.h"

namespace app {

namespace {

// The result of the last e-mail server dialog, kept by a child of the main
// window so the Send command's "&Setup" can tell a cancel.
class MailSetupRecord : public QObject {
  public:
    explicit MailSetupRecord(QObject* parent) : QObject(parent) {
        // The object name is what RecordOf searches for.
        setObjectName(QStringLiteral("MailSetupRecord"));
    }
    // Stays None until the e-mail server dialog has been closed once.
    settings::ui::MailSetupResult last = settings::ui::MailSetupResult::None;
};

MailSetupRecord* RecordOf(MainWindow& w) {
    // Null when no direct child has this name, or when that child is another type.
    return dynamic_cast<MailSetupRecord*>(
        w.findChild<QObject*>(QStringLiteral("MailSetupRecord"), Qt::FindDirectChildrenOnly));
}

// "major.minor.revision" of the running program.
QString ProgramVersion() {
    QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    while (parts.size() < 3) parts << QStringLiteral("0");
    return parts.mid(0, 3).join(QLatin1Char('.'));
}
}  // namespace

void WireSetup(app::MainWindow& w, AboutServices about) {
    app::CommandDispatcher& d = w.Dispatcher();
    auto on = [&d](const char* id, std::function<void()> f) {
        d.RegisterHandler(QLatin1String(id), [f](const QString&) { f(); });
    };
    MailSetupRecord* record = RecordOf(w);
    // Reused if an earlier wiring already made one.
    if (!record) record = new MailSetupRecord(&w);
    on("ID_EmailSettings", [&w, record] {
        settings::ui::MailSetupDialog dialog(
            settings::GlobalSettings(),
            core::ProgramFolder() + QLatin1String(core::kCertificatesFile), &w);
        dialog.exec();
        // The result is recorded after every run, cancels included.
        record->last = dialog.Result();
    });
    on("ID_MessageSetup", [&w] {
        settings::ui::MessageSetupDialog dialog(settings::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_IdentificationSettings", [&w] {
        settings::ui::IdentificationDialog dialog(settings::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_SpellCheckerSetup", [&w] {
        settings::ui::SpellSetupDialog dialog(settings::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_DBS", [&w] {
        settings::ui::DoubleByteDialog dialog(settings::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_AboutEmberwingFlockpost", [&w, about] {
        // A copy is made, so the services captured at wiring time stay as they were. When no
        // support request is given, the copy gets a default that dispatches the technical-support
        // command.
        AboutServices services = about;
        if (!services.supportRequest)
            services.supportRequest = [&w](QWidget*) {
                w.Dispatcher().Dispatch(QStringLiteral("ID_TechnicalSupport"));
            };
        AboutDialog dialog(ProgramVersion(), services, &w);
        dialog.exec();
    });
    w.Hooks().firstRunWizard = [&w] {
        WelcomeWizard wizard(settings::GlobalSettings(), core::ProgramFolder(), &w);
        wizard.exec();
    };
}

settings::ui::MailSetupResult LastMailSetupResult(MainWindow& w) {
    const MailSetupRecord* record = RecordOf(w);
    // None when WireSetup has never run on this window.
    return record ? record->last : settings::ui::MailSetupResult::None;
}

}  // namespace app
