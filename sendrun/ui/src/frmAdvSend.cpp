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
core::ui::Prompter& P() {
    return core::ui::CurrentPrompter();
}
QString SignatureOut(const QString& editor) {
    QString s = editor;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}
QString SignatureIn(QString s) {
    return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
QString GroupMissingText(const QString& group) {
    return QStringLiteral("The Group: ") + group +
           QStringLiteral(
               " no longer seems to exist.\r\nPlease select a valid Group before "
               "proceeding.");
}
}  // namespace

frmAdvSend::frmAdvSend(mail::OutboundMessage& m, const QString& folder, QString& marker,
                       AdvSendHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_(m),
      folder_(folder),
      marker_(marker),
      hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("frmAdvSend"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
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
    BuildGeneral(pages[0]);
    BuildServer(pages[1]);
    BuildAttachments(pages[2]);
    BuildFilters(pages[3]);
    BuildPartial(pages[4]);
    BuildAdvanced(pages[5]);
    v->addWidget(tabs_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cmdPreview = new QPushButton(QStringLiteral("&Preview"));
    cmdPreview->setObjectName(QStringLiteral("cmdPreview"));
    cmdSend_ = new QPushButton(QStringLiteral("&Send"));
    cmdSend_->setObjectName(QStringLiteral("cmdSend"));
    cmdSend_->setDefault(true);
    auto* cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {cmdPreview, cmdSend_, cmdCancel}) buttons->addWidget(b);
    v->addLayout(buttons);
    connect(cmdPreview, &QPushButton::clicked, this, &frmAdvSend::Preview);
    connect(cmdSend_, &QPushButton::clicked, this, &frmAdvSend::Send);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAdvSend::Cancel);

    // Opening.
    const QDate today = QDate::currentDate();
    for (QDateEdit* d : {dtAfter_, dtBefore_}) {
        d->setDate(today);
        d->setMaximumDate(today);
    }
    m_.BlockListOn = false;
    m_.BlockFile.clear();
    m_.AddedOnOrAfterOn = m_.AddedBeforeOn = false;
    m_.SendFilters = QStringList{QString()};
    ShowIdentity();
    txtSMTPServer_->setText(m_.ServerHost);
    ShowGroup();
    const QString html = HtmlText();
    const QString sig = m_.SignatureText;
    const bool personal = m_.TextBody.contains(QStringLiteral("!*")) ||
                          html.contains(QStringLiteral("!*")) ||
                          BulkRefused(m_.Subject, m_.TextBody, html, sig);
    const QString ini = folder_ + QLatin1String(core::kSettingsFile);
    const bool bulk =
        !personal &&
        settings::ParseIniBool(core::ReadIniValue(ini, QStringLiteral("Send Options"),
                                                  QStringLiteral("Bulk"), QStringLiteral("-1")))
            .value_or(true);
    (bulk ? OptBulk_ : OptPersonal_)->setChecked(true);
    chkDSN_->setChecked(
        settings::ParseIniBool(core::ReadIniValue(ini, QStringLiteral("Send Options"),
                                                  QStringLiteral("DSN"), QStringLiteral("0")))
            .value_or(false));
    cmbgroup_->blockSignals(true);
    cmbgroup_->addItems(groups::CatalogueGroups(folder_));
    cmbgroup_->setCurrentIndex(cmbgroup_->findText(m_.GroupName, Qt::MatchExactly));
    cmbgroup_->blockSignals(false);
    previousGroup_ = m_.GroupName;
    connect(cmbgroup_, &QComboBox::textActivated, this, &frmAdvSend::ChooseGroup);
    UpdateEnabling();
    tabs_->setUsesScrollButtons(false);
    setFixedSize(sizeHint().expandedTo(QSize(680, 440)));
}

frmAdvSend::~frmAdvSend() = default;

QString frmAdvSend::HtmlText() const {
    return ReadHtml(m_.HtmlFile);
}

void frmAdvSend::BuildGeneral(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("To Group:")));
    cmbgroup_ = new QComboBox;
    cmbgroup_->setObjectName(QStringLiteral("cmbgroup"));
    top->addWidget(cmbgroup_, 1);
    top->addWidget(new QLabel(QStringLiteral("Size:")));
    lblSize_ = new QLabel;
    lblSize_->setObjectName(QStringLiteral("lblSize"));
    top->addWidget(lblSize_);
    v->addLayout(top);
    auto* frame = new QGroupBox(QStringLiteral("Sending Method:"));
    auto* f = new QVBoxLayout(frame);
    OptPersonal_ =
        new QRadioButton(QStringLiteral("Personal Send - (Individually address each To field)"));
    OptPersonal_->setObjectName(QStringLiteral("OptPersonal"));
    lblPersonal_ =
        new QLabel(QStringLiteral("Each recipient will receive a personally addressed message."));
    OptBulk_ = new QRadioButton(QStringLiteral("Bulk Send - (Use BCC - NON Personal but faster)"));
    OptBulk_->setObjectName(QStringLiteral("OptBulk"));
    lblTo_ = new QLabel(
        QStringLiteral("What text would you like to appear in the To field of the message?"));
    txtTO_ = new QLineEdit;
    txtTO_->setObjectName(QStringLiteral("txtTO"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{OptPersonal_, lblPersonal_, OptBulk_, lblTo_, txtTO_})
        f->addWidget(w);
    v->addWidget(frame);
    chkDSN_ =
        new QCheckBox(QStringLiteral("Enable Delivery Status Notification (DSN) if available"));
    chkDSN_->setObjectName(QStringLiteral("chkDSN"));
    chkDSN_->setToolTip(QStringLiteral(
        "Please note that delivery status notification is not available on all mail servers. It "
        "is also important to note that a message indicating that delivery was successful does "
        "not mean that the message was actually read by the recipient, only that it was "
        "delivered to their mailbox."));
    v->addWidget(chkDSN_);
    v->addStretch(1);
    connect(OptPersonal_, &QRadioButton::clicked, this, &frmAdvSend::ChoosePersonal);
    connect(OptBulk_, &QRadioButton::clicked, this, &frmAdvSend::ChooseBulk);
}

void frmAdvSend::BuildServer(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* server = new QGroupBox(QStringLiteral("Server Details"));
    auto* sh = new QHBoxLayout(server);
    sh->addWidget(new QLabel(QStringLiteral("SMTP Mail Server: ")));
    txtSMTPServer_ = new QLineEdit;
    txtSMTPServer_->setObjectName(QStringLiteral("txtSMTPServer"));
    sh->addWidget(txtSMTPServer_, 1);
    auto* setup = new QPushButton(QStringLiteral("&Setup"));
    sh->addWidget(setup);
    v->addWidget(server);
    auto* ident = new QGroupBox(
        QStringLiteral("Identification Details               (changes made will not be saved)"));
    auto* form = new QFormLayout(ident);
    auto box = [&](const char* name, const char* label) {
        auto* e = new QLineEdit;
        e->setObjectName(QLatin1String(name));
        form->addRow(QLatin1String(label), e);
        e->installEventFilter(this);
        return e;
    };
    txtName_ = box("txtName", "Name:");
    txtFrom_ = box("txtFrom", "From:");
    txtReplyTo_ = box("txtReplyTo", "Reply To:");
    txtOrganisation_ = box("txtOrganisation", "Organization:");
    txtSignature_ = new QPlainTextEdit;
    txtSignature_->setObjectName(QStringLiteral("txtSignature"));
    txtSignature_->setTabChangesFocus(false);
    txtSignature_->installEventFilter(this);
    form->addRow(QStringLiteral("Signature:"), txtSignature_);
    v->addWidget(ident, 1);
    connect(setup, &QPushButton::clicked, this, [this] {
        try {
            if (hooks_.serverSetup && hooks_.serverSetup(this)) {
                sendrun::FillFromAppSettings(m_, settings::GlobalSettings());
                txtSMTPServer_->setText(m_.ServerHost);
            }
        } catch (const std::exception& e) {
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
    Check4_ =
        new QCheckBox(QStringLiteral("Do you wish to send these custom attachments at this time?"));
    Check4_->setObjectName(QStringLiteral("Check4"));
    v->addWidget(Check4_);
    lblFields_ = new QLabel(QStringLiteral(
        "If you have used multiple Additional Fields (1 - 4) to specify custom files then you can "
        "select which fields you would like to attach in this mailing"));
    lblFields_->setWordWrap(true);
    v->addWidget(lblFields_);
    const char* labels[] = {"Those specified in Additional Field 1", "  .. Additional Field 2",
                            "  .. Additional Field 3", "  .. Additional Field 4"};
    for (int i = 0; i < 4; ++i) {
        chkField_[i] = new QCheckBox(QLatin1String(labels[i]));
        chkField_[i]->setObjectName(QStringLiteral("chkField%1").arg(i + 1));
        v->addWidget(chkField_[i]);
    }
    v->addStretch(1);
    connect(Check4_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void frmAdvSend::BuildFilters(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* dates = new QGroupBox(QStringLiteral("Choose a Date based Filter:"));
    auto* g = new QGridLayout(dates);
    chkAfter_ = new QCheckBox(QStringLiteral("Send to those added On or After:"));
    chkBefore_ = new QCheckBox(QStringLiteral("Send to those added Before:"));
    dtAfter_ = new QDateEdit;
    dtBefore_ = new QDateEdit;
    for (QDateEdit* d : {dtAfter_, dtBefore_}) d->setCalendarPopup(true);
    g->addWidget(chkAfter_, 0, 0);
    g->addWidget(dtAfter_, 0, 1);
    g->addWidget(chkBefore_, 1, 0);
    g->addWidget(dtBefore_, 1, 1);
    v->addWidget(dates);
    auto* rules = new QGroupBox(QStringLiteral("Choose the Filters you wish to use:"));
    auto* r = new QVBoxLayout(rules);
    core::ui::Prompter& tp = P();
    transfer::ui::FilterListEditorSetup setup = transfer::ui::SendFilterSetup(
        tp, [] { return settings::GlobalSettings().LastSFilterDir; },
        [](const QString& f) { settings::GlobalSettings().LastSFilterDir = f; });
    auto open = setup.openEditor;
    setup.openEditor = [this, open](QWidget* p, transfer::FilterList& list, int index) {
        marker_ = QStringLiteral("AD");
        const bool stored = open && open(p, list, index);
        marker_.clear();
        return stored;
    };
    filters_ = new transfer::ui::FilterListEditor(setup, tp);
    filters_->setObjectName(QStringLiteral("lstFilters"));
    r->addWidget(filters_);
    v->addWidget(rules, 1);
    connect(chkAfter_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(chkBefore_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
}

void frmAdvSend::BuildPartial(QWidget* tab) {
    auto* v = new QVBoxLayout(tab);
    auto* t = new QLabel(QStringLiteral(
        "A partial send mails only a window of the group's recipients, counted from 1 in the "
        "group's order. Use it to split a large mailing over several sessions."));
    t->setWordWrap(true);
    v->addWidget(t);
    Check3_ = new QCheckBox(QStringLiteral("Do a Partial Send"));
    Check3_->setObjectName(QStringLiteral("Check3"));
    v->addWidget(Check3_);
    auto* form = new QFormLayout;
    txtStart_ = new QLineEdit;
    txtStart_->setObjectName(QStringLiteral("txtStart"));
    txtEnd_ = new QLineEdit;
    txtEnd_->setObjectName(QStringLiteral("txtEnd"));
    form->addRow(QStringLiteral("Start from recipient #"), txtStart_);
    form->addRow(QStringLiteral("End at recipient #"), txtEnd_);
    v->addLayout(form);
    v->addStretch(1);
    for (QLineEdit* e : {txtStart_, txtEnd_}) e->installEventFilter(this);
    connect(txtStart_, &QLineEdit::editingFinished, this, &frmAdvSend::LeaveStart);
    connect(txtEnd_, &QLineEdit::editingFinished, this, &frmAdvSend::LeaveEnd);
    connect(Check3_, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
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
    txtBlock_ = new QLineEdit;
    txtBlock_->setObjectName(QStringLiteral("txtBlock"));
    h->addWidget(txtBlock_, 1);
    auto* select = new QPushButton(QStringLiteral("&Select"));
    select->setObjectName(QStringLiteral("cmdSelect"));
    h->addWidget(select);
    v->addLayout(h);
    v->addStretch(1);
    connect(select, &QPushButton::clicked, this, &frmAdvSend::SelectBlockFile);
}

void frmAdvSend::ShowGroup() {
    setWindowTitle(QStringLiteral("Prepare to Send to ") + m_.GroupName);
    txtTO_->setText(m_.GroupName);
    lblSize_->setText(QString::number(m_.GroupSize) + QStringLiteral(" recipients"));
    txtStart_->setText(m_.GroupSize > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    txtEnd_->setText(QString::number(m_.GroupSize));
}

void frmAdvSend::ShowIdentity() {
    txtName_->setText(m_.FromName);
    txtFrom_->setText(m_.FromAddress);
    txtReplyTo_->setText(m_.ReplyTo);
    txtOrganisation_->setText(m_.OrganisationText);
    txtSignature_->setPlainText(SignatureIn(m_.SignatureText));
}

void frmAdvSend::UpdateEnabling() {
    const bool bulk = OptBulk_->isChecked();
    lblTo_->setEnabled(bulk);
    txtTO_->setEnabled(bulk);
    lblPersonal_->setEnabled(!bulk);
    dtAfter_->setEnabled(chkAfter_->isChecked());
    dtBefore_->setEnabled(chkBefore_->isChecked());
    txtStart_->setEnabled(Check3_->isChecked());
    txtEnd_->setEnabled(Check3_->isChecked());
    lblFields_->setEnabled(Check4_->isChecked());
    for (QCheckBox* c : chkField_) c->setEnabled(Check4_->isChecked());
}

void frmAdvSend::ChooseGroup(const QString& name) {
    if (!groups::IsFile(groups::TablePath(folder_, name))) {
        P().Error(this, GroupMissingText(name));
        cmbgroup_->setCurrentIndex(cmbgroup_->findText(previousGroup_, Qt::MatchExactly));
        return;
    }
    m_.GroupName = name;
    try {
        m_.GroupSize = groups::GroupRecordCount(folder_, name);
    } catch (...) {
        m_.GroupSize = 0;
    }
    previousGroup_ = name;
    ShowGroup();
    if (Check3_->isChecked()) {
        P().Error(this, QStringLiteral("Your Partial Sending selection has been reset. Please "
                                       "re-select if you wish to use this option"));
        Check3_->setChecked(false);
    }
    mail::OutboundMessage before = m_;
    if (LoadMessageHeaderstuff(folder_, name, settings::GlobalSettings(), m_) ==
        IdentitySource::IncompleteGroup)
        P().Warning(this, IncompleteDetailsText());
    const bool changed = before.FromName != m_.FromName || before.FromAddress != m_.FromAddress ||
                         before.ReplyTo != m_.ReplyTo ||
                         before.OrganisationText != m_.OrganisationText ||
                         before.SignatureText != m_.SignatureText;
    if (changed) {
        // Only the boxes whose value the group changes: the user's own edits
        // of the others stay.
        auto refresh = [](QLineEdit* box, const QString& was, const QString& now) {
            if (was != now) box->setText(now);
        };
        refresh(txtName_, before.FromName, m_.FromName);
        refresh(txtFrom_, before.FromAddress, m_.FromAddress);
        refresh(txtReplyTo_, before.ReplyTo, m_.ReplyTo);
        refresh(txtOrganisation_, before.OrganisationText, m_.OrganisationText);
        if (before.SignatureText != m_.SignatureText)
            txtSignature_->setPlainText(SignatureIn(m_.SignatureText));
        P().Information(
            this, QStringLiteral("Please note that the selected Group has different "
                                 "Identification details. You should check these are the ones "
                                 "you wish to use before you send this message - click on the "
                                 "Server & Identification Details tab to do this."));
    }
}

void frmAdvSend::ChoosePersonal() {
    OptPersonal_->setChecked(true);
    UpdateEnabling();
}

void frmAdvSend::ChooseBulk() {
    const QString html = HtmlText();
    if (BulkRefused(m_.Subject, m_.TextBody, html, SignatureOut(txtSignature_->toPlainText()))) {
        P().Warning(this, BulkRefusalText());
        ChoosePersonal();
        return;
    }
    if (Check4_->isChecked()) {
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
    OptBulk_->setChecked(true);
    UpdateEnabling();
}

bool frmAdvSend::eventFilter(QObject* o, QEvent* e) {
    if ((o == txtStart_ || o == txtEnd_) && e->type() == QEvent::KeyPress) {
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
        (o == txtName_ || o == txtFrom_ || o == txtReplyTo_ || o == txtOrganisation_))
        static_cast<QLineEdit*>(o)->selectAll();
    if (o == txtSignature_ && e->type() == QEvent::FocusIn) cmdSend_->setDefault(false);
    if (o == txtSignature_ && e->type() == QEvent::FocusOut) cmdSend_->setDefault(true);
    return QDialog::eventFilter(o, e);
}

void frmAdvSend::LeaveStart() {
    qint64 start = txtStart_->text().toLongLong();
    const qint64 end = txtEnd_->text().toLongLong();
    if (start < 1) start = 1;
    if (start > end) start = end;
    txtStart_->setText(QString::number(start));
}

void frmAdvSend::LeaveEnd() {
    qint64 end = txtEnd_->text().toLongLong();
    const qint64 start = txtStart_->text().toLongLong();
    if (end > m_.GroupSize) end = m_.GroupSize;
    if (end < start) end = start;
    txtEnd_->setText(QString::number(end));
}

void frmAdvSend::SelectBlockFile() {
    settings::AppSettings& s = settings::GlobalSettings();
    for (;;) {
        const QString path = P().OpenFileName(
            this, QStringLiteral("Select a file"), s.LastAEDir,
            QStringLiteral("Log Files (*.log *.html);;Text Files (*.txt);;All Files (*)"));
        if (path.isEmpty()) return;
        if (!QFileInfo(path).isFile()) {
            P().Warning(this, QStringLiteral("Please select a valid file!"));
            continue;
        }
        txtBlock_->setText(path);
        s.LastAEDir = QFileInfo(path).absolutePath() + QLatin1Char('/');
        return;
    }
}

bool frmAdvSend::FillRecord(bool forSend) {
    try {
        if (!groups::IsFile(groups::TablePath(folder_, m_.GroupName))) {
            P().Error(this, GroupMissingText(m_.GroupName));
            return false;
        }
        if (m_.GroupSize == 0) {
            P().Error(this, QStringLiteral("The selected Group doesn't contain any recipients.\r\n"
                                           "Please select a Group with recipients first."));
            cmbgroup_->setFocus();
            return false;
        }
        if (forSend) {
            if (txtSMTPServer_->text().trimmed().isEmpty()) {
                P().Error(this, QStringLiteral("Please enter a valid SMTP Mail Server address for "
                                               "Flockpost to use"));
                tabs_->setCurrentIndex(1);
                txtSMTPServer_->setFocus();
                return false;
            }
            m_.ServerHost = txtSMTPServer_->text().trimmed();
        }
        m_.FromName = txtName_->text();
        if (txtFrom_->text().trimmed().isEmpty()) {
            P().Error(this,
                      QStringLiteral("Please enter a valid (from) Email address for Flockpost "
                                     "to use"));
            tabs_->setCurrentIndex(1);
            txtFrom_->setFocus();
            return false;
        }
        m_.FromAddress = txtFrom_->text().trimmed();
        m_.ReplyTo = txtReplyTo_->text().trimmed();
        m_.SignatureText = SignatureOut(txtSignature_->toPlainText());
        m_.OrganisationText = txtOrganisation_->text();
        // Bulk mode never carries tokens, wherever they are.
        if (OptBulk_->isChecked() &&
            BulkRefused(m_.Subject, m_.TextBody, HtmlText(), m_.SignatureText)) {
            P().Warning(this, BulkRefusalText());
            ChoosePersonal();
            tabs_->setCurrentIndex(0);
            return false;
        }
        m_.BulkMode = OptBulk_->isChecked();
        if (m_.BulkMode) m_.BulkToText = txtTO_->text().isEmpty() ? m_.GroupName : txtTO_->text();
        m_.DsnOn = chkDSN_->isChecked();
        m_.FiltersSet = true;
        settings::AppSettings& s = settings::GlobalSettings();
        m_.GroupLetLimit = static_cast<int16_t>(s.GroupLetSize.trimmed().toInt());
        m_.GroupLetPauseIndex = s.GroupLetPause;
        m_.Connections = std::clamp<int>(s.Connections, 1, 16);
        const QString block = txtBlock_->text().trimmed();
        if (!block.isEmpty()) {
            m_.BlockListOn = QFileInfo(block).isFile();
            m_.BlockFile = m_.BlockListOn ? block : QString();
        } else {
            m_.BlockListOn = false;
            m_.BlockFile.clear();
        }
        m_.PartialSend = Check3_->isChecked();
        if (m_.PartialSend) {
            LeaveStart();
            LeaveEnd();
            m_.PartialStart = txtStart_->text().toInt();
            m_.PartialEnd = txtEnd_->text().toInt();
        }
        const QString ini = folder_ + QLatin1String(core::kSettingsFile);
        core::WriteIniValue(ini, QStringLiteral("Send Options"), QStringLiteral("Bulk"),
                            settings::IniBool(m_.BulkMode));
        core::WriteIniValue(ini, QStringLiteral("Send Options"), QStringLiteral("DSN"),
                            m_.DsnOn ? QStringLiteral("1") : QStringLiteral("0"));
        m_.AddedOnOrAfterOn = chkAfter_->isChecked();
        if (m_.AddedOnOrAfterOn) m_.AddedOnOrAfter = dtAfter_->date();
        m_.AddedBeforeOn = chkBefore_->isChecked();
        if (m_.AddedBeforeOn) m_.AddedBefore = dtBefore_->date();
        m_.SendFilters = filters_->List().Rules();
        if (m_.SendFilters.isEmpty()) m_.SendFilters = QStringList{QString()};
        m_.CustomAttachments = Check4_->isChecked();
        if (m_.CustomAttachments) {
            m_.AttachField1 = chkField_[0]->isChecked();
            m_.AttachField2 = chkField_[1]->isChecked();
            m_.AttachField3 = chkField_[2]->isChecked();
            m_.AttachField4 = chkField_[3]->isChecked();
            if (!m_.AttachField1 && !m_.AttachField2 && !m_.AttachField3 && !m_.AttachField4)
                m_.CustomAttachments = false;
        }
        return true;
    } catch (const std::exception& e) {
        P().Error(this, QStringLiteral("Prepare Error: ") + QString::fromLocal8Bit(e.what()) +
                            QStringLiteral(" #0"));
        marker_ = QStringLiteral("CANCEL");
        return false;
    }
}

void frmAdvSend::Send() {
    if (!FillRecord(true)) return;
    accept();
}

void frmAdvSend::Preview() {
    if (!FillRecord(false)) return;
    PreviewWindow w(m_, folder_, this);
    if (hooks_.showPreview)
        hooks_.showPreview(w);
    else
        w.exec();
}

void frmAdvSend::Cancel() {
    marker_ = QStringLiteral("CANCEL");
    QDialog::reject();
}

void frmAdvSend::reject() {
    Cancel();
}

}  // namespace sendrun::ui
