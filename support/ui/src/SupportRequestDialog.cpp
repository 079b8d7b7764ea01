#include "support/ui/SupportRequestDialog.h"

#include "core/FixedNames.h"

#include "core/ErrorLine.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "SupportContext.h"
#include "core/ProgramFolder.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "support/MakerAddresses.h"
#include "support/SystemInfo.h"
#include "support/ui/SupportSenderWindow.h"

namespace support::ui {

namespace {

// The support address as a link: bold and underlined while the pointer is
// over it.
class HoverLink : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void enterEvent(QEnterEvent* e) override {
        Emphasise(true);
        QLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        Emphasise(false);
        QLabel::leaveEvent(e);
    }

  private:
    void Emphasise(bool on) {
        QFont f = font();
        f.setBold(on);
        f.setUnderline(on);
        setFont(f);
    }
};

}  // namespace

SupportRequestDialog::SupportRequestDialog(const QString& programFolder, QWidget* parent)
    : QDialog(parent), folder_(programFolder) {
    setWindowTitle(QStringLiteral("Contact Technical Support"));
    supportAddress_ =
        ReadMakerAddresses(core::ResolveNoCase(folder_, QLatin1String(core::kSettingsFile)))
            .support;

    auto* frame =
        new QGroupBox(QStringLiteral("Send Email to Corvane Media Technical Support"), this);
    auto* intro = new QLabel(
        QStringLiteral("Using this Support Tool you can help US to help you better. Please note "
                       "that information provided by this will help us to better diagnose and fix "
                       "possible problems with your Installation of Flockpost faster than by any "
                       "other method."),
        frame);
    intro->setWordWrap(true);
    auto* via = new QLabel(QStringLiteral("You can also contact us via:"), frame);
    lblAddress_ = new HoverLink(supportAddress_, frame);
    lblAddress_->setObjectName(QStringLiteral("lblAddress"));
    lblAddress_->setStyleSheet(QStringLiteral("color: blue;"));
    lblAddress_->setCursor(Qt::PointingHandCursor);
    lblAddress_->installEventFilter(this);
    auto* viaRow = new QHBoxLayout;
    viaRow->addWidget(via);
    viaRow->addWidget(lblAddress_);
    viaRow->addStretch();
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(intro);
    frameLayout->addLayout(viaRow);

    auto* ask = new QLabel(
        QStringLiteral("Please tell us about the problem you are experiencing with this Product:"),
        this);
    // Enter and Tab are typed into the question.
    txtQuestion_ = new QPlainTextEdit(this);
    txtQuestion_->setTabChangesFocus(false);
    txtQuestion_->setObjectName(QStringLiteral("txtQuestion"));

    chkSysInfo_ = new QCheckBox(QStringLiteral("Include System Information - VITAL"), this);
    chkSysInfo_->setChecked(true);
    txtSysInfo_ = new QPlainTextEdit(this);
    txtSysInfo_->setReadOnly(true);
    txtSysInfo_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: cyan; background: black; }"));
    txtSysInfo_->setMinimumHeight(140);
    connect(chkSysInfo_, &QCheckBox::toggled, txtSysInfo_, &QWidget::setEnabled);

    // Nothing of the user's leaves the machine unless asked for.
    chkSettings_ =
        new QCheckBox(QStringLiteral("Include Corvane Flockpost Settings - VITAL"), this);
    chkLog_ = new QCheckBox(
        QStringLiteral("Include a copy of the Last Send Session Log - This can be very Helpful"),
        this);
    if (!QFile::exists(SessionLogPath(folder_))) chkLog_->setEnabled(false);

    auto* press = new QLabel(
        QStringLiteral("Press Next to proceed with sending your query to Technical Support"), this);
    cmdNext_ = new QPushButton(QStringLiteral("&Next >>"), this);
    cmdNext_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(cmdNext_, &QPushButton::clicked, this, &SupportRequestDialog::OnNext);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdNext_);
    buttons->addWidget(cmdCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(ask);
    layout->addWidget(txtQuestion_, 1);
    layout->addWidget(chkSysInfo_);
    layout->addWidget(txtSysInfo_, 1);
    layout->addWidget(chkSettings_);
    layout->addWidget(chkLog_);
    layout->addWidget(press);
    layout->addLayout(buttons);
    resize(560, 660);
    setFixedSize(size());

    const SystemInfoResult info = BuildSystemInformation(folder_);
    txtSysInfo_->setPlainText(info.text);
    if (!info.Ok())
        core::ui::CurrentPrompter().Error(
            this, core::ErrorLine(QStringLiteral("Error loading System Information.\r\n\r\n"),
                                  info.errorDescription, info.errorNumber));
}

SupportRequest SupportRequestDialog::Request() const {
    SupportRequest r;
    r.question = txtQuestion_->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    r.includeSystemInfo = chkSysInfo_->isChecked();
    r.systemInfo = txtSysInfo_->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
    r.includeSettings = chkSettings_->isChecked();
    r.includeSessionLog = chkLog_->isEnabled() && chkLog_->isChecked();
    return r;
}

void SupportRequestDialog::OnNext() {
    if (txtQuestion_->toPlainText().isEmpty()) {
        core::ui::CurrentPrompter().Information(
            this, QStringLiteral("Please tell us about the problem your experiencing with this "
                                 "Product before sending."));
        txtQuestion_->setFocus();
        return;
    }
    SupportSenderWindow sender(Request(), MakeSupportContext(folder_, supportAddress_), this);
    sender.exec();
    sendResult_ = sender.Result();
    if (sendResult_ == SupportSendResult::Sent) accept();
}

void SupportRequestDialog::OnLink() {
    if (core::ui::ShellOpenDocument(QStringLiteral("mailto:") + supportAddress_, {}, 1, {}, {},
                                    this) < 32)
        core::ui::CurrentPrompter().Warning(this,
                                            QStringLiteral("Unable to launch the default Email "
                                                           "Client\r\nPlease send Email to ") +
                                                supportAddress_);
}

bool SupportRequestDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lblAddress_ && e->type() == QEvent::MouseButtonRelease) OnLink();
    return QDialog::eventFilter(watched, e);
}

}  // namespace support::ui
