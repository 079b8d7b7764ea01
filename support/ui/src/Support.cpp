#include "support/ui/Support.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "sending/OutboundMessage.h"
#include "shell/ProgramFolder.h"
#include "shell/ui/MainWindow.h"
#include "support/Newsletter.h"
#include "support/SystemInfo.h"
#include "support/ui/NewsletterWindow.h"
#include "support/ui/SupportRequestDialog.h"

namespace support::ui {

void OpenSupportRequest(QWidget* parent) {
    SupportRequestDialog dialog(flock::ProgramFolder(), parent);
    dialog.exec();
}

void ShowSystemInformation(QWidget* parent) {
    QDialog box(parent);
    box.setWindowTitle(QStringLiteral("System Information"));
    auto* text = new QPlainTextEdit(BuildSystemInformation(flock::ProgramFolder()).text, &box);
    text->setReadOnly(true);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { color: cyan; background: black; }"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(text);
    layout->addWidget(buttons);
    box.resize(460, 380);
    box.exec();
}

bool OfferNewsletter(const sending::OutboundMessage& message, QWidget* parent) {
    const QString ini = flock::ResolveNoCase(flock::ProgramFolder(), QStringLiteral("ew.dat"));
    if (!NewsletterOfferDue(ini)) return false;
    NewsletterWindow window(message, ini, parent);
    window.exec();
    return true;
}

void WireSupport(flock::MainWindow& window) {
    window.dispatcher().registerHandler(QStringLiteral("ID_TechnicalSupport"),
                                        [&window](const QString&) { OpenSupportRequest(&window); });
}

}  // namespace support::ui
