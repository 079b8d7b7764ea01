/*
 * A four-page modal first-run dialog covering, in order, the welcome text, the mail server and
 * identity fields, group creation and import, and a closing page with further e-mail setup. Next
 * and Previous move a QStackedWidget one page at a time and keep the buttons' enabled state and
 * captions in step; Page() counts from 1. The group buttons open the group, recipient and importer
 * dialogs on folder_ and refill the combo box from the catalogue afterwards. The fields are copied
 * into the shared settings s_ before the e-mail dialog opens and again in Finish, which writes
 * them to the settings file once. Cancel, OK, Escape and closing the window all end in Finish.
 */
#include "app/WelcomeWizard.h"

#include "core/FixedNames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "core/ui/DialogStyle.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "groups/GroupManager.h"
#include "groups/ui/GroupDialog.h"
#include "groups/ui/RecipientDialog.h"
#include "groups/ui/Show.h"
#include "settings/AppSettings.h"
#include "settings/ui/MailSetupDialog.h"
#include "transfer/importer/ui/ImporterWizard.h"

namespace app {

namespace {

// Returns a word-wrapped label. Bold headings also get 1.4 times the font's point size, so a
// 9-point font becomes 12.6.
QLabel* Text(const QString& text, bool bold = false) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.4);
        l->setFont(f);
    }
    return l;
}

// The picture on the left: envelopes flying off in a flock.
QLabel* Picture() {
    // Five envelopes, each 0.88 the size of the one before: the first is 44 by 30, and the fifth
    // is about 26.4 by 18. Each is a white box with a V drawn in the background colour from its
    // top corners down to 55% of its height.
    QPixmap pm(150, 330);
    pm.fill(QColor(0x2b, 0x4c, 0x7e));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF at[] = {{30, 250}, {75, 200}, {40, 150}, {95, 110}, {60, 60}};
    double scale = 1.0;
    for (const QPointF& o : at) {
        const double w = 44 * scale, h = 30 * scale;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(o.x(), o.y(), w, h));
        p.setPen(QPen(QColor(0x2b, 0x4c, 0x7e), 2));
        p.drawPolyline(QPolygonF({o, {o.x() + w / 2, o.y() + h * 0.55}, {o.x() + w, o.y()}}));
        scale *= 0.88;
    }
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(14);
    p.setFont(f);
    p.drawText(QRectF(0, 290, 150, 30), Qt::AlignCenter, QStringLiteral("Flockpost"));
    // The painter is ended before the pixmap is handed to the label.
    p.end();
    auto* l = new QLabel;
    l->setPixmap(pm);
    l->setAlignment(Qt::AlignTop);
    return l;
}

}  // namespace

WelcomeWizard::WelcomeWizard(settings::AppSettings& s, QString folder, QWidget* parent)
    : QDialog(parent), s_(s), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("frmWelcome"));
    setWindowTitle(QStringLiteral("Welcome to Corvane Flockpost"));
    core::ui::RemoveCloseButton(this);
    // The pages are added below in the order welcome, mail, groups, end. Stack indices 0 to 3 are
    // pages 1 to 4 for Next and Previous.
    pages = new QStackedWidget;
    pages->setMinimumWidth(430);

    auto* p1 = new QWidget;
    auto* l1 = new QVBoxLayout(p1);
    l1->addWidget(Text(QStringLiteral("Welcome to Corvane Flockpost"), true));
    l1->addWidget(
        Text(QStringLiteral("You will now be asked a couple of questions to get "
                            "Flockpost configured.")));
    l1->addWidget(Text(QStringLiteral("Items covered by this wizard include:")));
    l1->addWidget(Text(QStringLiteral("    \u2022 Email Setup\n    \u2022 Group Setup")));
    l1->addStretch();
    l1->addWidget(
        Text(QStringLiteral("Click Next below to start the process or cancel to "
                            "configure this software manually")));

    auto* p2 = new QWidget;
    auto* l2 = new QGridLayout(p2);
    txtSMTPServer = new QLineEdit;
    txtSMTPServer->setObjectName(QStringLiteral("txtSMTPServer"));
    txtEmailAddress = new QLineEdit;
    txtEmailAddress->setObjectName(QStringLiteral("txtEmailAddress"));
    txtRealName = new QLineEdit;
    txtRealName->setObjectName(QStringLiteral("txtRealName"));
    l2->addWidget(Text(QStringLiteral("Which SMTP mail server should Flockpost send your "
                                      "messages through?")),
                  0, 0, 1, 2);
    l2->addWidget(new QLabel(QStringLiteral("Mail Server: ")), 1, 0);
    l2->addWidget(txtSMTPServer, 1, 1);
    l2->addWidget(Text(QStringLiteral("If you are unsure you should contact your ISP")), 2, 1);
    l2->addWidget(Text(QStringLiteral("What is your Email Address and Name? ")), 3, 0, 1, 2);
    l2->addWidget(new QLabel(QStringLiteral("Email Address:")), 4, 0);
    l2->addWidget(txtEmailAddress, 4, 1);
    l2->addWidget(new QLabel(QStringLiteral("Name:")), 5, 0);
    l2->addWidget(txtRealName, 5, 1);
    l2->addWidget(Text(QStringLiteral("You can change these later under Setup > Email Server "
                                      "Setup and Setup > Identification Settings.")),
                  6, 0, 1, 2);
    l2->setRowStretch(7, 1);

    auto* p3 = new QWidget;
    auto* l3 = new QGridLayout(p3);
    cmbGroups = new QComboBox;
    cmbGroups->setObjectName(QStringLiteral("list4"));
    cmdNewGroup = new QPushButton(QStringLiteral("Create a New Group"));
    cmdAddRecipients = new QPushButton(QStringLiteral("Add Recipients"));
    cmdImport = new QPushButton(QStringLiteral("Import Recipients "));
    l3->addWidget(
        Text(QStringLiteral("Would you like to create some Groups (Recipient lists) now?"), true),
        0, 0, 1, 3);
    l3->addWidget(Text(QStringLiteral("These are the Groups that you will be sending Email to "
                                      "later.")),
                  1, 0, 1, 3);
    l3->addWidget(new QLabel(QStringLiteral("Groups:")), 2, 0);
    l3->addWidget(cmbGroups, 2, 1, 1, 2);
    l3->addWidget(cmdNewGroup, 3, 1);
    l3->addWidget(cmdAddRecipients, 3, 2);
    l3->addWidget(Text(QStringLiteral("Would you like to Import Recipients from another source?")),
                  4, 0, 1, 2);
    l3->addWidget(cmdImport, 4, 2);
    l3->addWidget(
        Text(QStringLiteral("You can create and change Groups later on the Group Setup tab "
                            "of the main window.")),
        5, 0, 1, 3);
    l3->setRowStretch(6, 1);

    auto* p4 = new QWidget;
    auto* l4 = new QGridLayout(p4);
    cmdEmailSetup = new QPushButton(QStringLiteral("Email Setup"));
    cmdOK = new QPushButton(QStringLiteral("OK"));
    l4->addWidget(Text(QStringLiteral("That's it!"), true), 0, 0, 1, 2);
    l4->addWidget(cmdEmailSetup, 1, 0);
    l4->addWidget(Text(QStringLiteral("More e-mail settings (authentication, POP3 log-in, "
                                      "time-out, connection security, a connection test).")),
                  1, 1);
    l4->addWidget(
        Text(QStringLiteral("Groups are created and changed on the Group Setup tab of the "
                            "main window; the help file (Help > Corvane Flockpost Help "
                            "Topics) tells you more.")),
        2, 0, 1, 2);
    l4->addWidget(cmdOK, 3, 0);
    l4->setRowStretch(4, 1);

    for (QWidget* p : {p1, p2, p3, p4}) pages->addWidget(p);

    cmdPrevious = new QPushButton(QStringLiteral("<< Previous"));
    cmdNext = new QPushButton(QStringLiteral("Next >>"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    // The wizard opens on page 1, where there is no page to go back to.
    cmdPrevious->setEnabled(false);
    cmdNext->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPrevious);
    buttons->addWidget(cmdNext);
    buttons->addWidget(cmdCancel);
    auto* right = new QVBoxLayout;
    right->addWidget(pages);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(Picture());
    top->addLayout(right);
    core::ui::FixDialogSize(this);

    connect(cmdNext, &QPushButton::clicked, this, &WelcomeWizard::Next);
    connect(cmdPrevious, &QPushButton::clicked, this, &WelcomeWizard::Previous);
    connect(cmdCancel, &QPushButton::clicked, this, &WelcomeWizard::Finish);
    connect(cmdOK, &QPushButton::clicked, this, &WelcomeWizard::Finish);
    connect(cmdNewGroup, &QPushButton::clicked, this, &WelcomeWizard::NewGroup);
    connect(cmdAddRecipients, &QPushButton::clicked, this, &WelcomeWizard::AddRecipients);
    connect(cmdImport, &QPushButton::clicked, this, &WelcomeWizard::ImportRecipients);
    connect(cmdEmailSetup, &QPushButton::clicked, this, &WelcomeWizard::EmailSetup);

    // The fields are filled from the shared settings, and the groups are loaded once every widget
    // exists.
    txtSMTPServer->setText(s_.SmtpServer);
    txtEmailAddress->setText(s_.EmailAddress);
    txtRealName->setText(s_.RealName);
    RefillGroups();
}

int WelcomeWizard::Page() const {
    // Counts from 1, so the stack index plus one.
    return pages->currentIndex() + 1;
}

QStringList WelcomeWizard::Groups() const {
    QStringList out;
    for (int i = 0; i < cmbGroups->count(); ++i) out << cmbGroups->itemText(i);
    return out;
}

// The current 1-based page number is also the index of the next page. For example, from page 1 the
// index becomes 1 (page 2) and the server field gets focus. From page 3 it moves to page 4, where
// Next is disabled and Cancel is relabelled Close. On page 4 nothing happens.
void WelcomeWizard::Next() {
    const int p = Page();
    if (p >= 4) return;
    pages->setCurrentIndex(p);
    cmdPrevious->setEnabled(true);
    if (p == 1) txtSMTPServer->setFocus();
    if (p == 3) {
        cmdNext->setEnabled(false);
        cmdCancel->setText(QStringLiteral("&Close"));
    }
}

// p - 2 is the index of the page before. From page 2 that is index 0, and Previous turns off.
// Leaving page 4 turns Next back on.
void WelcomeWizard::Previous() {
    const int p = Page();
    if (p <= 1) return;
    pages->setCurrentIndex(p - 2);
    if (p == 2) cmdPrevious->setEnabled(false);
    if (p == 4) cmdNext->setEnabled(true);
}

void WelcomeWizard::RefillGroups() {
    cmbGroups->clear();
    // The icon is created once, on the first refill, and shared by every later one.
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString& g : groups::CatalogueGroups(folder_)) cmbGroups->addItem(icon, g);
    // Selects the first group when there is one, otherwise nothing.
    cmbGroups->setCurrentIndex(cmbGroups->count() > 0 ? 0 : -1);
}

// A set runDialog hook replaces exec for every child dialog, and its return value stands in for
// the dialog result.
int WelcomeWizard::Run(QDialog& d) {
    if (runDialog) return runDialog(d);
    return d.exec();
}

void WelcomeWizard::NewGroup() {
    core::ui::Prompter& prompter = core::ui::CurrentPrompter();
    groups::ui::GroupDialog dialog(folder_, groups::GroupDialogMode::Add, {}, &prompter, this);
    // The list is updated only when the dialog was accepted and its change was not cancelled. The
    // update uses the current combo entries plus the new path, and its outcome is shown before the
    // refill.
    if (Run(dialog) == QDialog::Accepted && !dialog.Change().cancelled) {
        const groups::Outcome o =
            groups::UpdateGroupList(folder_, Groups(), {}, dialog.Change().newPath);
        groups::ui::Show(prompter, this, o);
        RefillGroups();
        // The group just made is the one recipients go to next.
        cmbGroups->setCurrentIndex(cmbGroups->count() - 1);
    }
}

void WelcomeWizard::AddRecipients() {
    core::ui::Prompter& prompter = core::ui::CurrentPrompter();
    // There are three checks before the dialog opens: some group exists, one is selected, and its
    // table file is on disk. A missing table also triggers a refill so the list matches the
    // catalogue again.
    if (cmbGroups->count() == 0) {
        prompter.Warning(this, QStringLiteral("Please add a Group first"));
        return;
    }
    const QString group = cmbGroups->currentText();
    if (group.isEmpty()) {
        prompter.Warning(this, QStringLiteral("Please select Group first"));
        return;
    }
    try {
        if (!QFile::exists(groups::TablePath(folder_, group))) {
            prompter.Error(this, QStringLiteral("The group ") + group +
                                     QStringLiteral(" is not a valid group, cannot proceed!"));
            RefillGroups();
            return;
        }
        groups::ui::RecipientDialog dialog(folder_, group, {}, &prompter, this);
        dialog.setWindowTitle(QStringLiteral("Add New Recipient"));
        // The dialog is shown only when it managed to load its data.
        if (!dialog.FailedToLoad()) Run(dialog);
        update();
    } catch (const std::exception& e) {
        // Any standard exception from the checks or the dialog becomes an error message prefixed
        // "AddRecip: ".
        prompter.Error(this, groups::ErrorText(QStringLiteral("AddRecip: "), e));
    }
}

void WelcomeWizard::ImportRecipients() {
    transfer::importer::ui::ImporterWizard wizard(folder_, QString(), nullptr, this);
    Run(wizard);
    // The importer can add groups, so the combo box is refilled afterwards, which also resets the
    // selection to the first group.
    RefillGroups();
}

void WelcomeWizard::EmailSetup() {
    // The typed values go into s_ first so the dialog starts from them, and whatever the dialog
    // changed is copied back into the fields afterwards.
    s_.SmtpServer = txtSMTPServer->text();
    s_.EmailAddress = txtEmailAddress->text();
    s_.RealName = txtRealName->text();
    settings::ui::MailSetupDialog dialog(
        s_, groups::FolderWithSlash(folder_) + QLatin1String(core::kCertificatesFile), this);
    Run(dialog);
    txtSMTPServer->setText(s_.SmtpServer);
    txtEmailAddress->setText(s_.EmailAddress);
    txtRealName->setText(s_.RealName);
}

void WelcomeWizard::Finish() {
    // Cancel, OK, Escape and the window close can all reach this method. finished_ turns every
    // call after the first into nothing, so the values are written and the dialog accepted only
    // once.
    if (finished_) return;
    finished_ = true;
    s_.SmtpServer = txtSMTPServer->text();
    s_.EmailAddress = txtEmailAddress->text();
    s_.RealName = txtRealName->text();
    settings::WriteWelcomeValues(
        groups::FolderWithSlash(folder_) + QLatin1String(core::kSettingsFile), s_.SmtpServer,
        s_.EmailAddress, s_.RealName);
    accept();
}

void WelcomeWizard::keyPressEvent(QKeyEvent* event) {
    // Escape with no modifiers goes through the Cancel button, so it ends in Finish rather than
    // QDialog's reject. Every other key keeps the default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WelcomeWizard::closeEvent(QCloseEvent* event) {
    // Closing by the window manager (Alt+F4) ends the wizard the same way.
    Finish();
    event->accept();
}

}  // namespace app
