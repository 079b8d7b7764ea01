#include "plugins/ui/AboutPlugins.h"

#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "plugins/ui/AboutPlugins.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plugins::ui {

AboutPlugins::AboutPlugins(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmplugHelp"));
    setWindowTitle(QStringLiteral("Plug-ins"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "Extending the functionality of Flockpost is easy with its support for Plug-ins. For "
        "information on the latest plug-ins available please stop by the Corvane Flockpost "
        "website."));
    link_ = new QLabel(QStringLiteral("Check the Corvane Flockpost Plug-in Page Now!"));
    auto* outro = new QLabel(QStringLiteral(
        "New plug-ins are being released all the time, make sure to drop by often and see "
        "what's new. "));
    for (QLabel* l : {intro, outro}) {
        l->setWordWrap(true);
        l->installEventFilter(this);
    }
    link_->setObjectName(QStringLiteral("lblLink"));
    link_->setAlignment(Qt::AlignCenter);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setToolTip(QString::fromLatin1(kPluginPage));
    link_->installEventFilter(this);
    SetLinkHot(false);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(intro);
    layout->addWidget(link_);
    layout->addWidget(outro);
    layout->addWidget(buttons);
    installEventFilter(this);
    setMinimumWidth(420);
}

void AboutPlugins::SetLinkHot(bool hot) {
    QFont f = link_->font();
    f.setBold(hot);
    f.setUnderline(hot);
    link_->setFont(f);
    link_->setStyleSheet(QStringLiteral("color: blue;"));
}

void AboutPlugins::OpenLink() {
    const QString page = QString::fromLatin1(kPluginPage);
    if (core::ui::ShellOpenDocument(page, {}, 1, {}, {}, this) < 32)
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("Unable to launch the default web browser\nPlease visit ") + page +
                      QStringLiteral(" for information regarding Corvane Flockpost Plug-ins."));
}

bool AboutPlugins::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Enter || e->type() == QEvent::MouseMove) SetLinkHot(watched == link_);
    if (watched == link_ && e->type() == QEvent::MouseButtonRelease) OpenLink();
    return QDialog::eventFilter(watched, e);
}

}  // namespace plugins::ui
