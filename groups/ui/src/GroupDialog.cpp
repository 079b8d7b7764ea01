#include "groups/ui/GroupDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/ButtonRow.h"
#include "core/ui/Prompter.h"
#include "groups/GroupNames.h"
#include "groups/ui/Show.h"

namespace groups::ui {

namespace {

QLineEdit* Box(QWidget* parent, const char* name, int maxLength) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setMaxLength(maxLength);
    return box;
}

}  // namespace

GroupDialog::GroupDialog(const QString& folder, GroupDialogMode mode, const QString& oldName,
                         core::ui::Prompter* prompter, QWidget* parent)
    : QDialog(parent), folder_(folder), mode_(mode), oldName_(oldName), prompter_(prompter) {
    setObjectName(QStringLiteral("frmAddModGroup"));
    setWindowTitle(mode == GroupDialogMode::Add ? QStringLiteral("Add New Group")
                                                : QStringLiteral("Modify Group Name"));
    setModal(true);

    auto* top = new QVBoxLayout(this);
    auto* nameRow = new QFormLayout;
    txtGroupName = Box(this, "txtGroupName", kMaxGroupNameLength);
    txtGroupName->installEventFilter(this);
    nameRow->addRow(QStringLiteral("Group Name:"), txtGroupName);
    top->addLayout(nameRow);

    auto* frame = new QGroupBox(QStringLiteral("Identification Details"), this);
    frame->setObjectName(QStringLiteral("FrameIdentity"));
    auto* v = new QVBoxLayout(frame);
    chkIdentity =
        new QCheckBox(QStringLiteral("Use different Identification details for this Group"), frame);
    chkIdentity->setObjectName(QStringLiteral("chkIdentity"));
    v->addWidget(chkIdentity);
    auto* form = new QFormLayout;
    txtName = Box(frame, "txtName", 80);
    txtEmail = Box(frame, "txtEmail", 75);
    txtOrganisation = Box(frame, "txtOrganisation", 25);
    txtReplyTo = Box(frame, "txtReplyTo", 75);
    txtSignature = new QPlainTextEdit(frame);
    txtSignature->setObjectName(QStringLiteral("txtSignature"));
    txtSignature->setTabChangesFocus(false);  // Tab and Enter go into the signature
    txtSignature->setMinimumHeight(80);
    form->addRow(QStringLiteral("Name:"), txtName);
    form->addRow(QStringLiteral("Email Address:"), txtEmail);
    form->addRow(QStringLiteral("Organisation:"), txtOrganisation);
    form->addRow(QStringLiteral("Reply To Address:"), txtReplyTo);
    form->addRow(QStringLiteral("Signature:"), txtSignature);
    v->addLayout(form);
    top->addWidget(frame);

    // Unsubscribe addresses of the group's messages; empty: the program's.
    auto* unsub = new QGroupBox(QStringLiteral("Unsubscribe"), this);
    unsub->setObjectName(QStringLiteral("FrameUnsubscribe"));
    auto* unsubForm = new QFormLayout(unsub);
    txtUnsubscribe = Box(unsub, "txtUnsubscribe", 200);
    txtUnsubscribeUrl = Box(unsub, "txtUnsubscribeUrl", 400);
    txtUnsubscribe->setPlaceholderText(QStringLiteral("leave@example.com (program default)"));
    txtUnsubscribeUrl->setPlaceholderText(QStringLiteral("https://example.com/leave?e=!*EMAIL*!"));
    unsubForm->addRow(QStringLiteral("Unsubscribe Address:"), txtUnsubscribe);
    unsubForm->addRow(QStringLiteral("Unsubscribe Web Address:"), txtUnsubscribeUrl);
    top->addWidget(unsub);

    top->addLayout(core::ui::OkCancelRow(this, QStringLiteral("OK"), cmdOK, cmdCancel));

    connect(chkIdentity, &QCheckBox::toggled, this, &GroupDialog::EnableIdentity);
    connect(cmdOK, &QPushButton::clicked, this, &GroupDialog::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (mode == GroupDialogMode::Modify) {
        if (IsOldStyleGroupName(oldName)) {
            // A name of an earlier release: offered for a new name, kept if
            // the user leaves it.
            txtGroupName->setMaxLength(std::max<int>(kMaxGroupNameLength, int(oldName.size())));
            auto* note = new QLabel(OldStyleNameNote(), this);
            note->setObjectName(QStringLiteral("lblOldName"));
            note->setWordWrap(true);
            nameRow->addRow(note);
        }
        txtGroupName->setText(oldName);
        txtGroupName->selectAll();
        if (std::optional<GroupDetails> d = ReadGroupDetails(folder, oldName)) {
            chkIdentity->setChecked(!d->useDefault);
            txtName->setText(d->name);
            txtEmail->setText(d->email);
            txtOrganisation->setText(d->organisation);
            txtReplyTo->setText(d->replyTo);
            txtSignature->setPlainText(d->signature);
            txtUnsubscribe->setText(d->unsubscribeMailto);
            txtUnsubscribeUrl->setText(d->unsubscribeUrl);
            txtUnsubscribe->setCursorPosition(0);  // long addresses show their start
            txtUnsubscribeUrl->setCursorPosition(0);
        }
    }
    EnableIdentity(chkIdentity->isChecked());
    resize(460, sizeHint().height());
}

void GroupDialog::EnableIdentity(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(txtName), static_cast<QWidget*>(txtEmail),
                       static_cast<QWidget*>(txtOrganisation), static_cast<QWidget*>(txtReplyTo),
                       static_cast<QWidget*>(txtSignature)}) {
        w->setEnabled(on);
    }
}

GroupDetails GroupDialog::Identity() const {
    GroupDetails d;
    d.useDefault = !chkIdentity->isChecked();
    d.name = txtName->text();
    d.email = txtEmail->text();
    d.organisation = txtOrganisation->text();
    d.replyTo = txtReplyTo->text();
    d.signature = txtSignature->toPlainText();
    d.unsubscribeMailto = txtUnsubscribe->text().trimmed();
    d.unsubscribeUrl = txtUnsubscribeUrl->text().trimmed();
    return d;
}

bool GroupDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtGroupName && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Editing keys and shortcuts pass; a pasted name is checked on OK.
        if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            return false;
        }
        const QChar c = text.front();
        if (c == '\b' || c == '\r' || c == '\n' || c == '\t' || c == QChar(0x1b) ||
            c == QChar(0x7f) || IsGroupNameChar(c)) {
            return false;
        }
        QApplication::beep();
        PrompterOr(prompter_).Information(this, InvalidGroupCharsText());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void GroupDialog::OnOk() {
    core::ui::Prompter& prompter = PrompterOr(prompter_);
    const GroupInput input{txtGroupName->text(), Identity()};
    if (std::optional<Message> warning = CheckGroupInput(folder_, mode_, input, oldName_)) {
        Show(prompter, this, *warning);
        switch (warning->focus) {
            case Focus::SenderName:
                txtName->setFocus();
                break;
            case Focus::SenderEmail:
                txtEmail->setFocus();
                break;
            case Focus::UnsubscribeUrl:
                txtUnsubscribeUrl->setFocus();
                break;
            default:
                txtGroupName->setFocus();
                break;
        }
        return;
    }
    change_ = AcceptGroup(folder_, mode_, input, oldName_, today_);
    Show(prompter, this, change_.outcome);
    if (change_.cancelled) {
        reject();
        return;
    }
    accept();
}

}  // namespace groups::ui
