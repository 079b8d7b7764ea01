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
    on("ID_EmailSettings", [&w] {
        settings::ui::MailSetupDialog dialog(
            settings::GlobalSettings(), &w.Marker(),
            core::ProgramFolder() + QLatin1String(core::kCertificatesFile), &w);
        dialog.exec();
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
        AboutServices services = about;
        if (!services.supportRequest)
            services.supportRequest = [&w](QWidget*) {
                w.Dispatcher().Dispatch(QStringLiteral("ID_TechnicalSupport"));
            };
        AboutDialog dialog(ProgramVersion(), services, &w);
        dialog.exec();
    });
    w.Hooks().firstRunWizard = [&w] {
        WelcomeWizard wizard(settings::GlobalSettings(), core::ProgramFolder(), &w.Marker(), &w);
        wizard.exec();
    };
}

}  // namespace app
