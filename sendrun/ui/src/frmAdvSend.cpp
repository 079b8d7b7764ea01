/*
 * Lets the user set every option of a mailing on six tabs, and writes the choices into the
 * OutboundMessage it holds by reference. The constructor builds the tabs, resets the block-list,
 * date and filter fields of the message, fills the boxes from the message and its group, and picks
 * bulk or personal mode from the message content and the folder's settings file. Changing the
 * group goes through ChooseGroup, which reloads the group size and the identity details. Send and
 * Preview both go through FillRecord, which validates the input, copies the boxes into the message
 * and saves the bulk and DSN choices. Outcome gives Cancelled once Cancel has run, Failed once
 * FillRecord has caught an exception, and Send only for an accepted dialog.
 */
#include "sendrun/ui/frmAdvSend.h"

#include "core/FixedNames.h"

#include "core/ErrorLine.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/IniFile.h"
#include "core/ui/Prompter.h"
#include "groups/Catalogue.h"
#include "groups/Files.h"
#include "sendrun/Prepare.h"
#include "sendrun/SettingsFill.h"
#include "sendrun/ui/PreviewWindow.h"
#include "settings/AppSettings.h"
#include "transfer/ui/FilterListEditor.h"

namespace sendrun::ui {

namespace {
// A shorthand for the current prompter. Every message box in this file goes through it.
core::ui::Prompter& P() {
    return core::ui::CurrentPrompter();
}
// Brings the editor text to CR LF line ends. Existing CR LF pairs are collapsed first so they do
// not become CR CR LF; for example, "a\r\nb\nc" gives "a\r\nb\r\nc".
QString SignatureOut(const QString& editor) {
    QString s = editor;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}
// The editor works with LF only, so stored CR LF pairs are reduced to LF.
QString SignatureIn(QString s) {
    return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
// The message shown when a group's table file can no longer be found, both on choosing a group and
// on filling the record.
QString GroupMissingText(const QString& group) {
    return QStringLiteral("The Group: ") + group +
           QStringLiteral(
               " no longer seems to exist.\r\nPlease select a valid Group before "
               "proceeding.");
}
}  // namespace

frmAdvSend::frmAdvSend(mail::OutboundMessage& message, const QString& folder, AdvSendHooks hooks,
                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      message_(message),
      folder_(folder),
      hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("frmAdvSend"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    // In a tab caption "&&" shows one literal ampersand instead of marking a shortcut key.
    const char* captions[] = {
        "General",         "Server && Identification Details", "Custom Attachments", "Filters",
        "Partial Sending", "Advanced Exclusion / Recovery"};
    QWidget* pages[6];
    for (int i = 0; i < 6; ++i) {
        pages[i] = new QWidget;
        tabs_->addTab(
            pages[i],
            QString::fromLatin1(captions[i]).replace(QStringLiteral("&&"), QStringLiteral("&&")));
    }
    // The builders must run before the opening steps below, because those steps use the date
    // edits, boxes and chooser that the builders create.
    BuildGeneral(pages[0]);
    BuildServer(pages[1]);
    BuildAttachments(pages[2]);
    BuildFilters(pages[3]);
    BuildPartial(pages[4]);
    BuildAdvanced(pages[5]);
    v->addWidget(tabs_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* previewButton = new QPushButton(QStringLiteral("&Preview"));
    previewButton->setObjectName(QStringLiteral("cmdPreview"));
    sendButton_ = new QPushButton(QStringLiteral("&Send"));
    sendButton_->setObjectName(QStringLiteral("cmdSend"));
    sendButton_->setDefault(true);
    auto* cancelButton = new QPushButton(QStringLiteral("&Cancel"));
    cancelButton->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {previewButton, sendButton_, cancelButton}) buttons->addWidget(b);
    v->addLayout(buttons);
    connect(previewButton, &QPushButton::clicked, this, &frmAdvSend::Preview);
    connect(sendButton_, &QPushButton::clicked, this, &frmAdvSend::Send);
    connect(cancelButton, &QPushButton::clicked, this, &frmAdvSend::Cancel);

    // Opening.
    const QDate today = QDate::currentDate();
    // Both date filters start at today, and no later date can be picked.
    for (QDateEdit* d : {addedAfterDate_, addedBeforeDate_}) {
        d->setDate(today);
        d->setMaximumDate(today);
    }
    // Every opening starts with no block list, no date filter, and the filter list as a single
    // empty string, which is the same form FillRecord stores for "no filters".
    message_.BlockListOn = false;
    message_.BlockFile.clear();
    message_.AddedOnOrAfterOn = message_.AddedBeforeOn = false;
    message_.SendFilters = QStringList{QString()};
    ShowIdentity();
    serverBox_->setText(message_.ServerHost);
    ShowGroup();
    const QString html = HtmlText();
    const QString sig = message_.SignatureText;
    // Personal mode is forced when "!*" appears in the text or HTML body, or when BulkRefused
    // rejects the content. Otherwise the folder's "Bulk" setting decides; a missing key is read as
    // the text "-1", and any value ParseIniBool cannot read counts as bulk.
    const bool personal = message_.TextBody.contains(QStringLiteral("!*")) ||
                          html.contains(QStringLiteral("!*")) ||
                          BulkRefused(message_.Subject, message_.TextBody, html, sig);
    const QString ini = folder_ + QLatin1String(core::kSettingsFile);
    const bool bulk =
        !personal &&
        settings::ParseIniBool(core::ReadIniValue(ini, QStringLiteral("Send Options"),
                                                  QStringLiteral("Bulk"), QStringLiteral("-1")))
            .value_or(true);
    (bulk ? bulkOption_ : personalOption_)->setChecked(true);
    // DSN defaults to off, both for a missing key and for an unreadable value.
    dsnBox_->setChecked(
        settings::ParseIniBool(core::ReadIniValue(ini, QStringLiteral("Send Options"),
                                                  QStringLiteral("DSN"), QStringLiteral("0")))
            .value_or(false));
    // Signals are blocked while the list is filled. ChooseGroup is connected only afterwards and
    // to textActivated, so filling the list or selecting the current group never reloads it; a
    // group not in the list leaves the index at -1.
    groupChooser_->blockSignals(true);
    groupChooser_->addItems(groups::CatalogueGroups(folder_));
    groupChooser_->setCurrentIndex(groupChooser_->findText(message_.GroupName, Qt::MatchExactly));
    groupChooser_->blockSignals(false);
    // ChooseGroup falls back to this name when the chosen group's table file is missing.
    previousGroup_ = message_.GroupName;
    connect(groupChooser_, &QComboBox::textActivated, this, &frmAdvSend::ChooseGroup);
    UpdateEnabling();
    tabs_->setUsesScrollButtons(false);
    // The dialog is fixed at its size hint, but never smaller than 680 by 440.
    setFixedSize(sizeHint().expandedTo(QSize(680, 440)));
}

frmAdvSend::~frmAdvSend() = default;

PrepareOutcome frmAdvSend::Outcome() const {
    // The flags are checked before the dialog result, so a failure caught earlier still gives
    // Failed after a later accept.
    if (cancelled_) return PrepareOutcome::Cancelled;
    if (failed_) return PrepareOutcome::Failed;
    return result() == QDialog::Accepted ? PrepareOutcome::Send : PrepareOutcome::Cancelled;
}

// The HTML file is read again on every call, so each bulk check sees its current content.
QString frmAdvSend::HtmlText() const {
    return ReadHtml(message_.HtmlFile);
}

void frmAdvSend::BuildGeneral(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("To Group:")));
    groupChooser_ = new QComboBox;
    groupChooser_->setObjectName(QStringLiteral("cmbgroup"));
    top->addWidget(groupChooser_, 1);
    top->addWidget(new QLabel(QStringLiteral("Size:")));
    groupSizeLabel_ = new QLabel;
    groupSizeLabel_->setObjectName(QStringLiteral("lblSize"));
    top->addWidget(groupSizeLabel_);
    v->addLayout(top);
    auto* frame = new QGroupBox(QStringLiteral("Sending Method:"));
    auto* f = new QVBoxLayout(frame);
    personalOption_ =
        new QRadioButton(QStringLiteral("Personal Send - (Individually address each To field)"));
    personalOption_->setObjectName(QStringLiteral("OptPersonal"));
    personalNote_ =
        new QLabel(QStringLiteral("Each recipient will receive a personally addressed message."));
    bulkOption_ =
        new QRadioButton(QStringLiteral("Bulk Send - (Use BCC - NON Personal but faster)"));
    bulkOption_->setObjectName(QStringLiteral("OptBulk"));
    bulkToCaption_ = new QLabel(
        QStringLiteral("What text would you like to appear in the To field of the message?"));
    bulkToBox_ = new QLineEdit;
    bulkToBox_->setObjectName(QStringLiteral("txtTO"));
    for (QWidget* w : std::initializer_list<QWidget*>{personalOption_, personalNote_, bulkOption_,
                                                      bulkToCaption_, bulkToBox_})
        f->addWidget(w);
    v->addWidget(frame);
    dsnBox_ =
        new QCheckBox(QStringLiteral("Enable Delivery Status Notification (DSN) if available"));
    dsnBox_->setObjectName(QStringLiteral("chkDSN"));
    dsnBox_->setToolTip(QStringLiteral(
        "Please note that delivery status notification is not available on all mail servers. It "
        "is also important to note that a message indicating that delivery was successful does "
        "not mean that the message was actually read by the recipient, only that it was "
        "delivered to their mailbox."));
    v->addWidget(dsnBox_);
    v->addStretch(1);
    // clicked fires only for user clicks, so a setChecked call from code never runs the checks in
    // ChooseBulk.
    connect(personalOption_, &QRadioButton::clicked, this, &frmAdvSend::ChoosePersonal);
    connect(bulkOption_, &QRadioButton::clicked, this, &frmAdvSend::ChooseBulk);
}

void frmAdvSend::BuildServer(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* server = new QGroupBox(QStringLiteral("Server Details"));
    auto* sh = new QHBoxLayout(server);
    sh->addWidget(new QLabel(QStringLiteral("SMTP Mail Server: ")));
    serverBox_ = new QLineEdit;
    serverBox_->setObjectName(QStringLiteral("txtSMTPServer"));
    sh->addWidget(serverBox_, 1);
    auto* setup = new QPushButton(QStringLiteral("&Setup"));
    sh->addWidget(setup);
    v->addWidget(server);
    auto* ident = new QGroupBox(
        QStringLiteral("Identification Details               (changes made will not be saved)"));
    auto* form = new QFormLayout(ident);
    // Each identity box gets the dialog as event filter, which selects its whole text whenever it
    // gains focus.
    auto box = [&](const char* name, const char* label) {
        auto* e = new QLineEdit;
        e->setObjectName(QLatin1String(name));
        form->addRow(QLatin1String(label), e);
        e->installEventFilter(this);
        return e;
    };
    nameBox_ = box("txtName", "Name:");
    fromBox_ = box("txtFrom", "From:");
    replyToBox_ = box("txtReplyTo", "Reply To:");
    organisationBox_ = box("txtOrganisation", "Organization:");
    signatureBox_ = new QPlainTextEdit;
    signatureBox_->setObjectName(QStringLiteral("txtSignature"));
    // Tab inserts a tab character in the signature instead of moving the focus.
    signatureBox_->setTabChangesFocus(false);
    signatureBox_->installEventFilter(this);
    form->addRow(QStringLiteral("Signature:"), signatureBox_);
    v->addWidget(ident, 1);
    connect(setup, &QPushButton::clicked, this, [this] {
        try {
            // After a successful setup the message is refilled from the global settings, but only
            // the server box is redrawn. The identity boxes keep their text, and FillRecord later
            // copies them over the message.
            if (hooks_.serverSetup && hooks_.serverSetup(this)) {
                sendrun::FillFromAppSettings(message_, settings::GlobalSettings());
                serverBox_->setText(message_.ServerHost);
            }
        } catch (const std::exception& e) {
            // Any exception from the setup hook or the refill ends in a single error box, so the
            // dialog stays open.
            P().Error(this, core::ErrorLine(QStringLiteral("PTS Setup Error: "),
                                            QString::fromLocal8Bit(e.what()), 0));
        }
    });
}

void frmAdvSend::BuildAttachments(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* t = new QLabel(QStringLiteral(
        "The Group you have selected to send to may have custom file attachments for some or all "
        "of the recipients in it. If this is the case please select what you would like to do "
        "with these below."));
    t->setWordWrap(true);
    v->addWidget(t);
    customAttachmentsBox_ =
        new QCheckBox(QStringLiteral("Do you wish to send these custom attachments at this time?"));
    customAttachmentsBox_->setObjectName(QStringLiteral("Check4"));
    v->addWidget(customAttachmentsBox_);
    attachFieldsNote_ = new QLabel(QStringLiteral(
        "If you have used multiple Additional Fields (1 - 4) to specify custom files then you can "
        "select which fields you would like to attach in this mailing"));
    attachFieldsNote_->setWordWrap(true);
    v->addWidget(attachFieldsNote_);
    const char* labels[] = {"Those specified in Additional Field 1", "  .. Additional Field 2",
                            "  .. Additional Field 3", "  .. Additional Field 4"};
    // The four boxes are named chkField1 to chkField4 and line up with AttachField1 to
    // AttachField4 in FillRecord.
    for (int i = 0; i < 4; ++i) {
        attachFieldBoxes_[i] = new QCheckBox(QLatin1String(labels[i]));
        attachFieldBoxes_[i]->setObjectName(QStringLiteral("chkField%1").arg(i + 1));
        v->addWidget(attachFieldBoxes_[i]);
    }
    v->addStretch(1);
    connect(customAttachmentsBox_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void frmAdvSend::BuildFilters(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* dates = new QGroupBox(QStringLiteral("Choose a Date based Filter:"));
    auto* g = new QGridLayout(dates);
    addedAfterBox_ = new QCheckBox(QStringLiteral("Send to those added On or After:"));
    addedBeforeBox_ = new QCheckBox(QStringLiteral("Send to those added Before:"));
    addedAfterDate_ = new QDateEdit;
    addedBeforeDate_ = new QDateEdit;
    for (QDateEdit* d : {addedAfterDate_, addedBeforeDate_}) d->setCalendarPopup(true);
    g->addWidget(addedAfterBox_, 0, 0);
    g->addWidget(addedAfterDate_, 0, 1);
    g->addWidget(addedBeforeBox_, 1, 0);
    g->addWidget(addedBeforeDate_, 1, 1);
    v->addWidget(dates);
    auto* rules = new QGroupBox(QStringLiteral("Choose the Filters you wish to use:"));
    auto* r = new QVBoxLayout(rules);
    core::ui::Prompter& tp = P();
    // The editor reads and writes the last filter folder through these two functions, so the
    // folder is remembered in the global settings.
    transfer::ui::FilterListEditorSetup setup = transfer::ui::SendFilterSetup(
        tp, [] { return settings::GlobalSettings().LastSFilterDir; },
        [](const QString& f) { settings::GlobalSettings().LastSFilterDir = f; });
    filters_ = new transfer::ui::FilterListEditor(setup, tp);
    filters_->setObjectName(QStringLiteral("lstFilters"));
    r->addWidget(filters_);
    v->addWidget(rules, 1);
    connect(addedAfterBox_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(addedBeforeBox_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void frmAdvSend::BuildPartial(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* t = new QLabel(QStringLiteral(
        "A partial send mails only a window of the group's recipients, counted from 1 in the "
        "group's order. Use it to split a large mailing over several sessions."));
    t->setWordWrap(true);
    v->addWidget(t);
    partialBox_ = new QCheckBox(QStringLiteral("Do a Partial Send"));
    partialBox_->setObjectName(QStringLiteral("Check3"));
    v->addWidget(partialBox_);
    auto* form = new QFormLayout;
    partialStartBox_ = new QLineEdit;
    partialStartBox_->setObjectName(QStringLiteral("txtStart"));
    partialEndBox_ = new QLineEdit;
    partialEndBox_->setObjectName(QStringLiteral("txtEnd"));
    form->addRow(QStringLiteral("Start from recipient #"), partialStartBox_);
    form->addRow(QStringLiteral("End at recipient #"), partialEndBox_);
    v->addLayout(form);
    v->addStretch(1);
    // The event filter lets only digits and editing keys reach the partial boxes. LeaveStart and
    // LeaveEnd clamp the numbers when editing ends.
    for (QLineEdit* e : {partialStartBox_, partialEndBox_}) e->installEventFilter(this);
    connect(partialStartBox_, &QLineEdit::editingFinished, this, &frmAdvSend::LeaveStart);
    connect(partialEndBox_, &QLineEdit::editingFinished, this, &frmAdvSend::LeaveEnd);
    connect(partialBox_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void frmAdvSend::BuildAdvanced(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* t = new QLabel(QStringLiteral(
        "Recipients listed in a block file are skipped. The file holds one e-mail address per "
        "line; the sent log of a previous mailing is its best source, so a stopped mailing can "
        "be resumed without mailing anybody twice."));
    t->setWordWrap(true);
    v->addWidget(t);
    v->addWidget(
        new QLabel(QStringLiteral("Select the file which contains the Recipients to block:")));
    auto* h = new QHBoxLayout;
    blockFileBox_ = new QLineEdit;
    blockFileBox_->setObjectName(QStringLiteral("txtBlock"));
    h->addWidget(blockFileBox_, 1);
    auto* select = new QPushButton(QStringLiteral("&Select"));
    select->setObjectName(QStringLiteral("cmdSelect"));
    h->addWidget(select);
    v->addLayout(h);
    resumeBox_ = new QCheckBox(
        QStringLiteral("&Resume the last interrupted mailing to this group (its own sent log: "
                       "everyone it reached is skipped)"));
    resumeBox_->setObjectName(QStringLiteral("chkResume"));
    v->addWidget(resumeBox_);
    resendUncertainBox_ = new QCheckBox(
        QStringLiteral("Mail again those whose message went out without an answer (&uncertain)"));
    resendUncertainBox_->setObjectName(QStringLiteral("chkResendUncertain"));
    // Mailing the uncertain recipients again only applies to a resumed run, so the box follows the
    // resume box.
    resendUncertainBox_->setEnabled(false);
    v->addWidget(resendUncertainBox_);
    v->addStretch(1);
    connect(select, &QPushButton::clicked, this, &frmAdvSend::SelectBlockFile);
    connect(resumeBox_, &QCheckBox::toggled, resendUncertainBox_, &QWidget::setEnabled);
}

// Each group shown resets the bulk To text to the group name and the partial window to the whole
// group, 1 to size, or 0 to 0 for an empty group.
void frmAdvSend::ShowGroup() {
    setWindowTitle(QStringLiteral("Prepare to Send to ") + message_.GroupName);
    bulkToBox_->setText(message_.GroupName);
    groupSizeLabel_->setText(QString::number(message_.GroupSize) + QStringLiteral(" recipients"));
    partialStartBox_->setText(message_.GroupSize > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    partialEndBox_->setText(QString::number(message_.GroupSize));
}

void frmAdvSend::ShowIdentity() {
    nameBox_->setText(message_.FromName);
    fromBox_->setText(message_.FromAddress);
    replyToBox_->setText(message_.ReplyTo);
    organisationBox_->setText(message_.OrganisationText);
    signatureBox_->setPlainText(SignatureIn(message_.SignatureText));
}

// Recomputes every dependent widget from its controlling option, so it is safe to call after any
// toggle.
void frmAdvSend::UpdateEnabling() {
    const bool bulk = bulkOption_->isChecked();
    bulkToCaption_->setEnabled(bulk);
    bulkToBox_->setEnabled(bulk);
    personalNote_->setEnabled(!bulk);
    addedAfterDate_->setEnabled(addedAfterBox_->isChecked());
    addedBeforeDate_->setEnabled(addedBeforeBox_->isChecked());
    partialStartBox_->setEnabled(partialBox_->isChecked());
    partialEndBox_->setEnabled(partialBox_->isChecked());
    attachFieldsNote_->setEnabled(customAttachmentsBox_->isChecked());
    for (QCheckBox* c : attachFieldBoxes_) c->setEnabled(customAttachmentsBox_->isChecked());
}

// A missing table file leaves the message untouched and puts the chooser back on the previous
// group.
void frmAdvSend::ChooseGroup(const QString& name) {
    if (!groups::IsFile(groups::TablePath(folder_, name))) {
        P().Error(this, GroupMissingText(name));
        groupChooser_->setCurrentIndex(groupChooser_->findText(previousGroup_, Qt::MatchExactly));
        return;
    }
    message_.GroupName = name;
    try {
        // A count that throws gives size 0, which FillRecord then rejects as a group without
        // recipients.
        message_.GroupSize = groups::GroupRecordCount(folder_, name);
    } catch (...) {
        message_.GroupSize = 0;
    }
    previousGroup_ = name;
    ShowGroup();
    // ShowGroup has already reset the window to the whole new group, so the now meaningless
    // partial choice is switched off with a notice.
    if (partialBox_->isChecked()) {
        P().Error(this, QStringLiteral("Your Partial Sending selection has been reset. Please "
                                       "re-select if you wish to use this option"));
        partialBox_->setChecked(false);
    }
    // The snapshot lets the code below find which identity fields the new group changed.
    mail::OutboundMessage before = message_;
    // Reloading the identity details can change the From, Reply To, organisation and signature
    // fields of the message. A group with only some details gives a warning, and its values are
    // still applied.
    if (LoadMessageHeaderstuff(folder_, name, settings::GlobalSettings(), message_) ==
        IdentitySource::IncompleteGroup)
        P().Warning(this, IncompleteDetailsText());
    const bool changed = before.FromName != message_.FromName ||
                         before.FromAddress != message_.FromAddress ||
                         before.ReplyTo != message_.ReplyTo ||
                         before.OrganisationText != message_.OrganisationText ||
                         before.SignatureText != message_.SignatureText;
    if (changed) {
        // Only the boxes whose value the group changes: the user's own edits
        // of the others stay.
        auto refresh = [](QLineEdit* box, const QString& was, const QString& now) {
            if (was != now) box->setText(now);
        };
        refresh(nameBox_, before.FromName, message_.FromName);
        refresh(fromBox_, before.FromAddress, message_.FromAddress);
        refresh(replyToBox_, before.ReplyTo, message_.ReplyTo);
        refresh(organisationBox_, before.OrganisationText, message_.OrganisationText);
        if (before.SignatureText != message_.SignatureText)
            signatureBox_->setPlainText(SignatureIn(message_.SignatureText));
        P().Information(
            this, QStringLiteral("Please note that the selected Group has different "
                                 "Identification details. You should check these are the ones "
                                 "you wish to use before you send this message - click on the "
                                 "Server & Identification Details tab to do this."));
    }
}

// Used after both a refused and a cancelled bulk choice, so the radio buttons and the enabled
// boxes always match again.
void frmAdvSend::ChoosePersonal() {
    personalOption_->setChecked(true);
    UpdateEnabling();
}

void frmAdvSend::ChooseBulk() {
    const QString html = HtmlText();
    // The signature is taken from the editor and converted with SignatureOut, the same form
    // FillRecord stores, so unsaved edits also count in the check.
    if (BulkRefused(message_.Subject, message_.TextBody, html,
                    SignatureOut(signatureBox_->toPlainText()))) {
        P().Warning(this, BulkRefusalText());
        ChoosePersonal();
        return;
    }
    // Bulk mode drops custom attachments, so switching needs a confirming Yes while they are on.
    if (customAttachmentsBox_->isChecked()) {
        const auto a =
            P().Ask(this, QMessageBox::Question,
                    QStringLiteral(
                        "You have selected to send Custom attachments if available for this "
                        "Group - if you change to Bulk Sending mode you will not be able to "
                        "send these files.\r\n\r\nAre you sure you wish to change to Bulk Mode?"),
                    QMessageBox::Yes | QMessageBox::No);
        if (a != QMessageBox::Yes) {
            ChoosePersonal();
            return;
        }
    }
    bulkOption_->setChecked(true);
    UpdateEnabling();
}

bool frmAdvSend::eventFilter(QObject* o, QEvent* e) {
    // Keys with no text, such as Home, End or the modifier keys, pass. Any printable key other
    // than a digit beeps, shows a warning and is swallowed by returning true.
    if ((o == partialStartBox_ || o == partialEndBox_) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        const bool digit = t.size() == 1 && t.at(0) >= u'0' && t.at(0) <= u'9';
        const bool allowed = digit || k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Tab ||
                             k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Left ||
                             k->key() == Qt::Key_Right || k->key() == Qt::Key_Delete || t.isEmpty();
        if (!allowed) {
            QApplication::beep();
            P().Warning(this, QStringLiteral("Numbers only please!"));
            return true;
        }
    }
    if (e->type() == QEvent::FocusIn &&
        (o == nameBox_ || o == fromBox_ || o == replyToBox_ || o == organisationBox_))
        static_cast<QLineEdit*>(o)->selectAll();
    // While the signature has focus, Send is not the default button, so Return in the signature
    // does not send the message.
    if (o == signatureBox_ && e->type() == QEvent::FocusIn) sendButton_->setDefault(false);
    if (o == signatureBox_ && e->type() == QEvent::FocusOut) sendButton_->setDefault(true);
    return QDialog::eventFilter(o, e);
}

// Clamps the start into 1..end. For example, "0" with end 50 gives 1, "80" with end 50 gives 50,
// and text that is not a number parses as 0 and gives 1. With end 0 the result is 0.
void frmAdvSend::LeaveStart() {
    qint64 start = partialStartBox_->text().toLongLong();
    const qint64 end = partialEndBox_->text().toLongLong();
    if (start < 1) start = 1;
    if (start > end) start = end;
    partialStartBox_->setText(QString::number(start));
}

// Clamps the end to at most the group size and at least the start. For example, with start 20 and
// a group of 300, "500" gives 300 and "10" gives 20.
void frmAdvSend::LeaveEnd() {
    qint64 end = partialEndBox_->text().toLongLong();
    const qint64 start = partialStartBox_->text().toLongLong();
    if (end > message_.GroupSize) end = message_.GroupSize;
    if (end < start) end = start;
    partialEndBox_->setText(QString::number(end));
}

void frmAdvSend::SelectBlockFile() {
    settings::AppSettings& s = settings::GlobalSettings();
    // Asks again until the user cancels or picks an existing file. The folder is remembered with a
    // trailing slash.
    for (;;) {
        const QString path = P().OpenFileName(
            this, QStringLiteral("Select a file"), s.LastAEDir,
            QStringLiteral("Log Files (*.log *.html);;Text Files (*.txt);;All Files (*)"));
        if (path.isEmpty()) return;
        if (!QFileInfo(path).isFile()) {
            P().Warning(this, QStringLiteral("Please select a valid file!"));
            continue;
        }
        blockFileBox_->setText(path);
        s.LastAEDir = QFileInfo(path).absolutePath() + QLatin1Char('/');
        return;
    }
}

// The checks run in order: the group still exists, it has recipients, the server (only when
// sending), and the From address. Each failure shows a message, moves the focus there and returns
// false. Fields written before the failing check stay in the message.
bool frmAdvSend::FillRecord(bool forSend) {
    try {
        if (!groups::IsFile(groups::TablePath(folder_, message_.GroupName))) {
            P().Error(this, GroupMissingText(message_.GroupName));
            return false;
        }
        if (message_.GroupSize == 0) {
            P().Error(this, QStringLiteral("The selected Group doesn't contain any recipients.\r\n"
                                           "Please select a Group with recipients first."));
            groupChooser_->setFocus();
            return false;
        }
        if (forSend) {
            if (serverBox_->text().trimmed().isEmpty()) {
                P().Error(this, QStringLiteral("Please enter a valid SMTP Mail Server address for "
                                               "Flockpost to use"));
                tabs_->setCurrentIndex(1);
                serverBox_->setFocus();
                return false;
            }
            message_.ServerHost = serverBox_->text().trimmed();
        }
        // The name and organisation are stored as typed. The addresses and the server are trimmed.
        message_.FromName = nameBox_->text();
        if (fromBox_->text().trimmed().isEmpty()) {
            P().Error(this,
                      QStringLiteral("Please enter a valid (from) Email address for Flockpost "
                                     "to use"));
            tabs_->setCurrentIndex(1);
            fromBox_->setFocus();
            return false;
        }
        message_.FromAddress = fromBox_->text().trimmed();
        message_.ReplyTo = replyToBox_->text().trimmed();
        message_.SignatureText = SignatureOut(signatureBox_->toPlainText());
        message_.OrganisationText = organisationBox_->text();
        // Bulk mode never carries tokens, wherever they are.
        if (bulkOption_->isChecked() &&
            BulkRefused(message_.Subject, message_.TextBody, HtmlText(), message_.SignatureText)) {
            P().Warning(this, BulkRefusalText());
            ChoosePersonal();
            tabs_->setCurrentIndex(0);
            return false;
        }
        message_.BulkMode = bulkOption_->isChecked();
        // An empty To text falls back to the group name.
        if (message_.BulkMode)
            message_.BulkToText =
                bulkToBox_->text().isEmpty() ? message_.GroupName : bulkToBox_->text();
        message_.DsnOn = dsnBox_->isChecked();
        message_.FiltersSet = true;
        settings::AppSettings& s = settings::GlobalSettings();
        // Text that is not a number gives 0.
        message_.GroupLetLimit = static_cast<int16_t>(s.GroupLetSize.trimmed().toInt());
        message_.GroupLetPauseIndex = s.GroupLetPause;
        // The connection count uses the same 1..16 range that SendingWindow builds its rows for.
        message_.Connections = std::clamp<int>(s.Connections, 1, 16);
        const QString block = blockFileBox_->text().trimmed();
        if (!block.isEmpty()) {
            // A block file is used only if it exists at this moment. A path that is not a file
            // switches the block list off without a message.
            message_.BlockListOn = QFileInfo(block).isFile();
            message_.BlockFile = message_.BlockListOn ? block : QString();
        } else {
            message_.BlockListOn = false;
            message_.BlockFile.clear();
        }
        message_.ResumeRun = resumeBox_->isChecked();
        // Uncertain recipients can be mailed again only within a resumed run.
        message_.ResendUncertain = message_.ResumeRun && resendUncertainBox_->isChecked();
        message_.PartialSend = partialBox_->isChecked();
        if (message_.PartialSend) {
            // Both clamps run again before the numbers are stored. For example, start "0" and end
            // "999" with a group of 300 are stored as 1 and 300.
            LeaveStart();
            LeaveEnd();
            message_.PartialStart = partialStartBox_->text().toInt();
            message_.PartialEnd = partialEndBox_->text().toInt();
        }
        const QString ini = folder_ + QLatin1String(core::kSettingsFile);
        // Both choices are saved on Preview as well, and the next opening of the dialog reads
        // them.
        core::WriteIniValue(ini, QStringLiteral("Send Options"), QStringLiteral("Bulk"),
                            settings::IniBool(message_.BulkMode));
        core::WriteIniValue(ini, QStringLiteral("Send Options"), QStringLiteral("DSN"),
                            message_.DsnOn ? QStringLiteral("1") : QStringLiteral("0"));
        // A date is copied only when its filter is on. Otherwise the flag alone turns the filter
        // off.
        message_.AddedOnOrAfterOn = addedAfterBox_->isChecked();
        if (message_.AddedOnOrAfterOn) message_.AddedOnOrAfter = addedAfterDate_->date();
        message_.AddedBeforeOn = addedBeforeBox_->isChecked();
        if (message_.AddedBeforeOn) message_.AddedBefore = addedBeforeDate_->date();
        message_.SendFilters = filters_->List().Rules();
        // An empty rule list is stored as one empty string, the same form the constructor sets.
        if (message_.SendFilters.isEmpty()) message_.SendFilters = QStringList{QString()};
        message_.CustomAttachments = customAttachmentsBox_->isChecked();
        if (message_.CustomAttachments) {
            message_.AttachField1 = attachFieldBoxes_[0]->isChecked();
            message_.AttachField2 = attachFieldBoxes_[1]->isChecked();
            message_.AttachField3 = attachFieldBoxes_[2]->isChecked();
            message_.AttachField4 = attachFieldBoxes_[3]->isChecked();
            // Custom attachments with no field selected are switched off.
            if (!message_.AttachField1 && !message_.AttachField2 && !message_.AttachField3 &&
                !message_.AttachField4)
                message_.CustomAttachments = false;
        }
        return true;
    } catch (const std::exception& e) {
        P().Error(this, QStringLiteral("Prepare Error: ") + QString::fromLocal8Bit(e.what()) +
                            QStringLiteral(" #0"));
        // From now on Outcome gives Failed unless Cancel runs.
        failed_ = true;
        return false;
    }
}

void frmAdvSend::Send() {
    if (!FillRecord(true)) return;
    // The dialog is accepted only after a complete, valid fill, which is what makes Outcome give
    // Send.
    accept();
}

void frmAdvSend::Preview() {
    // A preview skips the server check, and a hook can show the window in place of the modal exec.
    if (!FillRecord(false)) return;
    PreviewWindow w(message_, folder_, this);
    if (hooks_.showPreview)
        hooks_.showPreview(w);
    else
        w.exec();
}

void frmAdvSend::Cancel() {
    // The flag makes Outcome give Cancelled whatever result the dialog ends with.
    cancelled_ = true;
    QDialog::reject();
}

void frmAdvSend::reject() {
    // Escape and every other reject route go through Cancel.
    Cancel();
}

}  // namespace sendrun::ui
