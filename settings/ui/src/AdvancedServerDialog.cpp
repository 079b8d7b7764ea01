/*
 * Builds the advanced SMTP options dialog: port and domain, connection count, STARTTLS or implicit
 * TLS, plain authentication, the relay pool and the trusted certificate list. The constructor lays
 * out the widgets and wires the signals. It then copies the settings record into the boxes, copies
 * the relays into relays_ as a working copy, and loads the fingerprint store from the certificate
 * file. Relay edits and certificate removals change only these in-memory copies. OnOk first
 * rewrites the certificate file if anything was removed, then writes the boxes and relays back to
 * the settings record; Cancel calls reject and leaves both untouched.
 */
#include "settings/ui/AdvancedServerDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ui/DialogStyle.h"
#include "core/ui/Prompter.h"
#include "settings/AppSettings.h"
#include "settings/ui/RelayDialog.h"

namespace settings::ui {

AdvancedServerDialog::AdvancedServerDialog(settings::AppSettings& s, QString certificateFile,
                                           QWidget* parent)
    : QDialog(parent), s_(s), certificateFile_(std::move(certificateFile)) {
    setObjectName(QStringLiteral("frmAdvESetup"));
    setWindowTitle(QStringLiteral("Advanced SMTP Server Options"));

    auto* server = new QGridLayout;
    txtSMTPPort = new QLineEdit;
    txtSMTPPort->setObjectName(QStringLiteral("txtSMTPPort"));
    txtSMTPPort->setMaximumWidth(80);
    cmdDefaultPort = new QPushButton(QStringLiteral("&Default"));
    cmdDefaultPort->setToolTip(QStringLiteral("Set the SMTP Port to the default of 25"));
    txtDomain = new QLineEdit;
    txtDomain->setObjectName(QStringLiteral("txtDomain"));
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(txtSMTPPort);
    portRow->addWidget(cmdDefaultPort);
    portRow->addStretch();
    server->addWidget(new QLabel(QStringLiteral("SMTP (TCP) Port:")), 0, 0);
    server->addLayout(portRow, 0, 1);
    server->addWidget(new QLabel(QStringLiteral("Domain:")), 1, 0);
    server->addWidget(txtDomain, 1, 1);
    spnConnections = new QSpinBox;
    spnConnections->setObjectName(QStringLiteral("spnConnections"));
    // The same bounds as the clamp applied when the stored count is loaded below.
    spnConnections->setRange(1, 16);
    spnConnections->setToolTip(
        QStringLiteral("How many connections to the server a send run keeps open at once; each "
                       "sends whole GroupLets with their pauses"));
    auto* connectionsRow = new QHBoxLayout;
    connectionsRow->addWidget(spnConnections);
    connectionsRow->addWidget(new QLabel(QStringLiteral("at once (1 to 16)")));
    connectionsRow->addStretch();
    server->addWidget(new QLabel(QStringLiteral("Connections:")), 2, 0);
    server->addLayout(connectionsRow, 2, 1);

    auto* security = new QGroupBox(QStringLiteral("Connection Security"));
    auto* sl = new QVBoxLayout(security);
    optStartTls = new QRadioButton(
        QStringLiteral("Encrypt with STARTTLS when the server offers it (port 25 or 587)"));
    optImplicitTls =
        new QRadioButton(QStringLiteral("Encrypted from the first byte - implicit TLS (port 465)"));
    chkAllowPlain = new QCheckBox(QStringLiteral("Allow Plain Authentication"));
    chkAllowPlain->setObjectName(QStringLiteral("chkAllowPlain"));
    auto* plainWhy = new QLabel(QStringLiteral(
        "Only tick this for a server that offers no encryption at all: your user name and "
        "password then cross the network readable by anyone on the way."));
    plainWhy->setWordWrap(true);
    sl->addWidget(optStartTls);
    sl->addWidget(optImplicitTls);
    sl->addWidget(chkAllowPlain);
    sl->addWidget(plainWhy);

    auto* pool = new QGroupBox(QStringLiteral("Relay Pool"));
    auto* pl = new QVBoxLayout(pool);
    auto* poolWhy = new QLabel(QStringLiteral(
        "Further SMTP servers: GroupLets go to the server above and these by their share "
        "weight, within their limits. A server that refuses is rested and its recipients go "
        "to another."));
    poolWhy->setWordWrap(true);
    lstRelays = new QTreeWidget;
    lstRelays->setObjectName(QStringLiteral("lstRelays"));
    lstRelays->setHeaderLabels({QStringLiteral("Server"), QStringLiteral("Port"),
                                QStringLiteral("Security"), QStringLiteral("User"),
                                QStringLiteral("Weight"), QStringLiteral("Per Hour"),
                                QStringLiteral("Per Connection")});
    lstRelays->setRootIsDecorated(false);
    lstRelays->setMaximumHeight(110);
    lstRelays->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cmdAddRelay = new QPushButton(QStringLiteral("&Add..."));
    cmdEditRelay = new QPushButton(QStringLiteral("&Edit..."));
    cmdRemoveRelay = new QPushButton(QStringLiteral("Re&move"));
    auto* relayButtons = new QHBoxLayout;
    relayButtons->addStretch();
    relayButtons->addWidget(cmdAddRelay);
    relayButtons->addWidget(cmdEditRelay);
    relayButtons->addWidget(cmdRemoveRelay);
    pl->addWidget(poolWhy);
    pl->addWidget(lstRelays);
    pl->addLayout(relayButtons);

    auto* certs = new QGroupBox(QStringLiteral("Trusted Server Certificates"));
    auto* cl = new QVBoxLayout(certs);
    auto* certWhy = new QLabel(QStringLiteral(
        "Certificates that could not be verified but that you chose to trust for a server."));
    certWhy->setWordWrap(true);
    lstCertificates = new QTreeWidget;
    lstCertificates->setObjectName(QStringLiteral("lstCertificates"));
    lstCertificates->setHeaderLabels(
        {QStringLiteral("Fingerprint (SHA-256)"), QStringLiteral("Server")});
    lstCertificates->setRootIsDecorated(false);
    lstCertificates->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide enough for 64 fixed-width characters, the length of a SHA-256 fingerprint in hex, plus
    // 200 pixels for the server column.
    lstCertificates->setMinimumWidth(
        QFontMetrics(lstCertificates->font()).horizontalAdvance(QString(64, QLatin1Char('0'))) +
        200);
    lstCertificates->setMaximumHeight(110);
    // The fingerprint column sizes to its text and the server column takes whatever width is left.
    lstCertificates->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lstCertificates->header()->setStretchLastSection(true);
    cmdRemoveCertificate = new QPushButton(QStringLiteral("&Remove"));
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(cmdRemoveCertificate);
    cl->addWidget(certWhy);
    cl->addWidget(lstCertificates);
    cl->addLayout(removeRow);

    cmdOK = new QPushButton(QStringLiteral("&OK"));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    cmdOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(server);
    top->addWidget(security);
    top->addWidget(pool);
    top->addWidget(certs);
    top->addLayout(buttons);
    core::ui::FixDialogSize(this);

    connect(cmdDefaultPort, &QPushButton::clicked, this,
            [this] { txtSMTPPort->setText(QStringLiteral("25")); });
    connect(cmdRemoveCertificate, &QPushButton::clicked, this, &AdvancedServerDialog::OnRemove);
    connect(cmdAddRelay, &QPushButton::clicked, this, [this] { EditRelay(-1); });
    // With no current item the index is -1, which EditRelay treats as adding. The selection
    // handler keeps this button disabled in that state.
    connect(cmdEditRelay, &QPushButton::clicked, this,
            [this] { EditRelay(lstRelays->indexOfTopLevelItem(lstRelays->currentItem())); });
    connect(lstRelays, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { EditRelay(lstRelays->indexOfTopLevelItem(item)); });
    // Removal touches only relays_; s_.Relays changes only when OK is pressed.
    connect(cmdRemoveRelay, &QPushButton::clicked, this, [this] {
        const int row = lstRelays->indexOfTopLevelItem(lstRelays->currentItem());
        // With nothing current the index is -1, and this return keeps removeAt from getting an
        // invalid index.
        if (row < 0) return;
        relays_.removeAt(row);
        FillRelays();
    });
    connect(lstRelays, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Edit and Remove need a current row. FillRelays disables both again after every rebuild,
        // because rebuilding clears the selection.
        const bool one = lstRelays->currentItem() != nullptr;
        cmdEditRelay->setEnabled(one);
        cmdRemoveRelay->setEnabled(one);
    });
    connect(cmdOK, &QPushButton::clicked, this, &AdvancedServerDialog::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &AdvancedServerDialog::reject);
    connect(lstCertificates, &QTreeWidget::itemSelectionChanged, this, [this] {
        cmdRemoveCertificate->setEnabled(!lstCertificates->selectedItems().isEmpty());
    });

    // An empty stored port is shown as 25, the same value the Default button sets.
    txtSMTPPort->setText(s_.SmtpPort.isEmpty() ? QStringLiteral("25") : s_.SmtpPort);
    txtDomain->setText(s_.Domain);
    // Out-of-range stored counts are pulled into the spin box range, so 0 shows as 1 and 40 as 16.
    spnConnections->setValue(std::clamp<int>(s_.Connections, 1, 16));
    (s_.ImplicitTls ? optImplicitTls : optStartTls)->setChecked(true);
    chkAllowPlain->setChecked(s_.AllowPlainAuth);
    // A copy, so Cancel leaves the stored relay list as it was.
    relays_ = s_.Relays;
    FillRelays();
    store_.Load(certificateFile_);
    FillCertificates();
}

// Rebuilds the list from the store. Each row keeps the raw host in UserRole, because the shown
// text replaces an empty host with "(every server)" and OnRemove needs the real key. The Remove
// button starts disabled since nothing is selected after a rebuild.
void AdvancedServerDialog::FillCertificates() {
    lstCertificates->clear();
    for (const auto& e : store_.Entries()) {
        auto* item =
            new QTreeWidgetItem({QString::fromLatin1(e.sha256Hex),
                                 e.host.isEmpty() ? QStringLiteral("(every server)") : e.host});
        item->setData(0, Qt::UserRole, e.host);
        lstCertificates->addTopLevelItem(item);
    }
    cmdRemoveCertificate->setEnabled(false);
}

// Adds rows in the order of relays_, so a row index equals the relay's index. EditRelay and the
// Remove handler both depend on that.
void AdvancedServerDialog::FillRelays() {
    lstRelays->clear();
    for (const RelaySetting& r : relays_)
        lstRelays->addTopLevelItem(new QTreeWidgetItem(RelayRow(r)));
    cmdEditRelay->setEnabled(false);
    cmdRemoveRelay->setEnabled(false);
}

void AdvancedServerDialog::EditRelay(int row) {
    // An in-range row starts from that relay; any other row, such as the -1 from Add, starts from
    // a default RelaySetting.
    const RelaySetting before = row >= 0 && row < relays_.size() ? relays_[row] : RelaySetting{};
    std::optional<RelaySetting> after;
    // When set, relayEditor replaces the modal RelayDialog. An empty result stands for Cancel in
    // both paths.
    if (relayEditor) {
        after = relayEditor(before);
    } else {
        RelayDialog d(before, this);
        if (d.exec() == QDialog::Accepted) after = d.Relay();
    }
    // A cancelled edit leaves relays_ and the list unchanged.
    if (!after) return;
    // An in-range row replaces the relay in place; otherwise the result is appended as a new
    // relay.
    if (row >= 0 && row < relays_.size())
        relays_[row] = *after;
    else
        relays_ << *after;
    FillRelays();
}

void AdvancedServerDialog::OnRemove() {
    const auto items = lstCertificates->selectedItems();
    if (items.isEmpty()) return;
    for (QTreeWidgetItem* item : items)
        store_.Remove(item->data(0, Qt::UserRole).toString(), item->text(0).toLatin1());
    // Marks the certificate file for rewriting on OK; until then the removals live only in store_.
    removed_ = true;
    FillCertificates();
}

void AdvancedServerDialog::OnOk() {
    // The certificate file is written before any setting is copied. If the write fails, the error
    // is shown and the dialog stays open with s_ unchanged.
    if (removed_ && !store_.Save(certificateFile_)) {
        core::ui::CurrentPrompter().Error(this,
                                          QStringLiteral("Unable to write ") + certificateFile_);
        return;
    }
    // Stored trimmed, and possibly empty; the port is not checked for being a number here.
    s_.SmtpPort = txtSMTPPort->text().trimmed();
    // Trimming only tests for blankness: a blank domain becomes "localhost" in both the box and
    // s_, while a non-blank one is stored with its spaces.
    if (txtDomain->text().trimmed().isEmpty()) txtDomain->setText(QStringLiteral("localhost"));
    s_.Domain = txtDomain->text();
    s_.Connections = spnConnections->value();
    s_.Relays = relays_;
    s_.ImplicitTls = optImplicitTls->isChecked();
    s_.AllowPlainAuth = chkAllowPlain->isChecked();
    accept();
}

}  // namespace settings::ui
