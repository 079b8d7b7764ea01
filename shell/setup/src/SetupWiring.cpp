#include "shell/ui/SetupWiring.h"

#include "shell/FixedNames.h"

#include <QCoreApplication>
#include <QStringList>

#include "shell/AppSettings.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MailSetupDialog.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SettingsDialogs.h"
#include "shell/ui/WelcomeWizard.h"

namespace shell::ui {

namespace {
// "major.minor.revision" of the running program.
QString ProgramVersion() {
    QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    while (parts.size() < 3) parts << QStringLiteral("0");
    return parts.mid(0, 3).join(QLatin1Char('.'));
}
}  // namespace

void WireSetup(shell::ui::MainWindow& w, AboutServices about) {
    shell::CommandDispatcher& d = w.Dispatcher();
    auto on = [&d](const char* id, std::function<void()> f) {
        d.RegisterHandler(QLatin1String(id), [f](const QString&) { f(); });
    };
    on("ID_EmailSettings", [&w] {
        MailSetupDialog dialog(shell::GlobalSettings(), &w.Marker(),
                               shell::ProgramFolder() + QLatin1String(shell::kCertificatesFile),
                               &w);
        dialog.exec();
    });
    on("ID_MessageSetup", [&w] {
        MessageSetupDialog dialog(shell::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_IdentificationSettings", [&w] {
        IdentificationDialog dialog(shell::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_SpellCheckerSetup", [&w] {
        SpellSetupDialog dialog(shell::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_DBS", [&w] {
        DoubleByteDialog dialog(shell::GlobalSettings(), &w);
        dialog.exec();
    });
    on("ID_AboutEmberwingFlockpost", [&w, about] {
        AboutServices services = about;
        if (!services.supportRequest)
            services.supportRequest = [&w](QWidget*) {
                w.Dispatcher().Dispatch(QStringLiteral("ID_TechnicalSupport"));
            };
        AboutDialog dialog(ProgramVersion(), services, &w);
        dialog.exec();
    });
    w.Hooks().firstRunWizard = [&w] {
        WelcomeWizard wizard(shell::GlobalSettings(), shell::ProgramFolder(), &w.Marker(), &w);
        wizard.exec();
    };
}

}  // namespace shell::ui
