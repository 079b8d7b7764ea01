/*
 * Builds the About window: icon, maker and product names, version, a short blurb, two link labels
 * and the OK and System Info buttons. The link labels are plain labels whose events the dialog
 * filters: the one under the pointer turns bold and underlined, and a left-button release acts on
 * it. The website label opens services_.website with the desktop's handler; the support label
 * calls services_.supportRequest when one is set. System Info shows services_.systemInformation's
 * text in a read-only fixed-width box, or a notice when there is none.
 */
#include "app/AboutDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/ui/AppIcon.h"
#include "core/ui/Desktop.h"
#include "core/ui/DialogStyle.h"
#include "core/ui/Prompter.h"

namespace app {

namespace {
// Only the look of a link; the label does nothing on a click until eventFilter handles its events.
QLabel* Link(const QString& text) {
    auto* l = new QLabel(text);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(QStringLiteral("color: blue;"));
    return l;
}
}  // namespace

AboutDialog::AboutDialog(const QString& version, AboutServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Corvane Flockpost"));
    auto* icon = new QLabel;
    icon->setPixmap(core::ui::ApplicationPicture(64));
    icon->setAlignment(Qt::AlignTop);
    auto* maker = new QLabel(QStringLiteral("Corvane"));
    auto* product = new QLabel(QStringLiteral("Flockpost"));
    QFont big = product->font();
    // Twice the label's default point size, so the product name scales with the desktop font.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    product->setFont(big);
    lblVersion = new QLabel(QStringLiteral("Version ") + version);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    auto* blurb = new QLabel(QStringLiteral(
        "Bulk e-mail for your groups of recipients: personal or bulk messages, sent in "
        "GroupLets through your own mail server."));
    blurb->setWordWrap(true);
    blurb->setMinimumWidth(320);
    lblWebsite = Link(QStringLiteral("Flockpost Website"));
    lblSupport = Link(QStringLiteral("Email Technical Support"));
    cmdOK = new QPushButton(QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."));

    auto* text = new QVBoxLayout;
    text->addWidget(maker);
    text->addWidget(product);
    text->addWidget(lblVersion);
    text->addSpacing(8);
    text->addWidget(blurb);
    text->addSpacing(8);
    text->addWidget(lblWebsite);
    text->addWidget(lblSupport);
    auto* upper = new QHBoxLayout;
    upper->addWidget(icon);
    upper->addLayout(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    auto* top = new QVBoxLayout(this);
    top->addLayout(upper);
    top->addLayout(buttons);
    core::ui::FixDialogSize(this);

    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, &AboutDialog::ShowSystemInformation);
    // Mouse tracking makes MouseMove arrive with no button held, so the highlight follows the
    // pointer; the filter routes the labels' events through eventFilter.
    setMouseTracking(true);
    for (QLabel* l : {lblWebsite, lblSupport}) {
        l->setMouseTracking(true);
        l->installEventFilter(this);
    }
}

// Exactly the label passed is highlighted and the other is reset; nullptr clears both.
void AboutDialog::Hover(QLabel* link) {
    for (QLabel* l : {lblWebsite, lblSupport}) {
        QFont f = l->font();
        f.setBold(l == link);
        f.setUnderline(l == link);
        l->setFont(f);
    }
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* link = qobject_cast<QLabel*>(watched);
    // qobject_cast yields null for anything that is not a label, and both link labels are non-null
    // after the constructor, so only their events enter here.
    if (link == lblWebsite || link == lblSupport) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) Hover(link);
        if (event->type() == QEvent::Leave) Hover(nullptr);
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (link == lblWebsite)
                OpenWebsite();
            else if (services_.supportRequest)
                services_.supportRequest(this);
            // The release is consumed even when no support function is set, so a click on that
            // label then does nothing.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::OpenWebsite() {
    // A result below 32 counts as a failure; the warning then gives the address so the user can
    // visit it by hand.
    if (core::ui::ShellOpenDocument(services_.website, {}, 1, {}, {}, this) < 32)
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("Unable to launch the default web browser\n"
                                 "Please visit ") +
                      services_.website);
}

void AboutDialog::ShowSystemInformation() {
    // A missing function and an empty text both lead to the same notice.
    const QString text = services_.systemInformation ? services_.systemInformation() : QString();
    if (text.isEmpty()) {
        core::ui::CurrentPrompter().Ask(
            this, QMessageBox::NoIcon,
            QStringLiteral("System Information Is Unavailable At This Time"), QMessageBox::Ok);
        return;
    }
    // The dialog lives on the stack; the text box and button box become its children through the
    // layout and are freed with it once exec returns.
    QDialog d(this);
    d.setObjectName(QStringLiteral("frmSysInfo"));
    d.setWindowTitle(QStringLiteral("System Information"));
    auto* box = new QPlainTextEdit(text);
    box->setReadOnly(true);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setMinimumSize(560, 360);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(ok, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    auto* l = new QVBoxLayout(&d);
    l->addWidget(box);
    l->addWidget(ok);
    d.exec();
}

}  // namespace app
