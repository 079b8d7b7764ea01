#include "support/ui/Support.h"

#include "shell/FixedNames.h"

#include "sending/OutboundMessage.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MainWindow.h"
#include "support/Newsletter.h"
#include "support/ui/NewsletterWindow.h"
#include "support/ui/SupportRequestDialog.h"

namespace support::ui {

void OpenSupportRequest(QWidget* parent) {
    SupportRequestDialog dialog(shell::ProgramFolder(), parent);
    dialog.exec();
}

bool OfferNewsletter(const sending::OutboundMessage& message, QWidget* parent) {
    const QString ini =
        shell::ResolveNoCase(shell::ProgramFolder(), QLatin1String(shell::kSettingsFile));
    if (!NewsletterOfferDue(ini)) return false;
    NewsletterWindow window(message, ini, parent);
    window.exec();
    return true;
}

void WireSupport(shell::ui::MainWindow& window) {
    window.Dispatcher().RegisterHandler(QStringLiteral("ID_TechnicalSupport"),
                                        [&window](const QString&) { OpenSupportRequest(&window); });
}

}  // namespace support::ui
