#include "support/ui/Support.h"

#include "core/FixedNames.h"

#include "core/ProgramFolder.h"
#include "mail/OutboundMessage.h"
#include "support/Newsletter.h"
#include "support/ui/NewsletterWindow.h"
#include "support/ui/SupportRequestDialog.h"

namespace support::ui {

void OpenSupportRequest(QWidget* parent) {
    SupportRequestDialog dialog(core::ProgramFolder(), parent);
    dialog.exec();
}

bool OfferNewsletter(const mail::OutboundMessage& message, QWidget* parent) {
    const QString ini =
        core::ResolveNoCase(core::ProgramFolder(), QLatin1String(core::kSettingsFile));
    if (!NewsletterOfferDue(ini)) return false;
    NewsletterWindow window(message, ini, parent);
    window.exec();
    return true;
}

}  // namespace support::ui
