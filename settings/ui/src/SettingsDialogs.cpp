/*
 * Builds four settings dialogs: message encoding and wrapping, default sender identification,
 * spell-checker options, and double-byte support. Each one edits an AppSettings held by reference
 * in s_. Every constructor lays out its widgets, connects OK to a handler of its own and fills the
 * widgets from s_. Cancel is wired only to reject. Values go back into s_ only from the OK
 * handler, after any check it makes has passed, and accept() is called last. Warnings and the file
 * picker go through core::ui::CurrentPrompter() instead of message boxes built here.
 */
#include "settings/ui/SettingsDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/IniFile.h"
#include "core/ui/DialogStyle.h"
#include "core/ui/Prompter.h"
#include "settings/AppSettings.h"
#include "settings/SettingsChoices.h"

namespace settings::ui {

namespace {

// "&OK" (default) and "&Cancel" at the bottom right; Cancel rejects.
QHBoxLayout* OkCancel(QDialog* d, QPushButton*& ok, QPushButton*& cancel) {
    // The buttons are created without a parent and become children of d only once the returned row
    // is added to a layout installed on d, so the caller must do that. OK is left unconnected here
    // because each dialog connects it to its own handler, which calls accept() only when its
    // checks pass. Cancel always rejects. Being the default button, OK is what Enter presses.
    ok = new QPushButton(QStringLiteral("&OK"));
    cancel = new QPushButton(QStringLiteral("&Cancel"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Word wrap lets a long note follow the dialog's width instead of stretching the dialog to fit one
// line of text.
QLabel* Note(const QString& text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// The leading whole number of a text, the way a loose conversion reads it
// ("12ab" is 12, "abc" 0).
long long LeadingNumber(const QString& text) {
    // trimmed() drops only the spaces at either end. The first non-digit after them ends the
    // number, so " 72 wide" gives 72 and "-" alone gives 0.
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    // At most one sign is read: "+5" is 5, "-12ab" is -12, and "--3" stops at the second minus and
    // gives 0.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
    long long v = 0;
    // Digits stop being read once v reaches 1000000000, so v stays below 10000000000 and cannot
    // overflow long long. For example, "12345678901234" reads ten digits and returns 1234567890.
    for (; i < t.size() && t[i].isDigit() && v < 1000000000LL; ++i) v = v * 10 + t[i].digitValue();
    return negative ? -v : v;
}

}  // namespace

// ---------------------------------------------------------------- frmMessageSetup

MessageSetupDialog::MessageSetupDialog(settings::AppSettings& s, QWidget* parent)
    : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmMessageSetup"));
    setWindowTitle(QStringLiteral("Message Setup"));
    auto* charset = new QGroupBox(QStringLiteral("Character Set"));
    auto* cl = new QVBoxLayout(charset);
    cl->addWidget(Note(QStringLiteral(
        "Please select the default Character set you would like to use for messages sent:")));
    cmbCharacterSet = new QComboBox;
    cmbCharacterSet->setObjectName(QStringLiteral("Combo3"));
    cl->addWidget(cmbCharacterSet);

    auto* mail = new QGroupBox(QStringLiteral("Email Message Setup"));
    auto* ml = new QVBoxLayout(mail);
    auto* text = new QGroupBox(QStringLiteral("Text Message Settings"));
    auto* tl = new QGridLayout(text);
    cmbTextEncoding = new QComboBox;
    cmbTextEncoding->setObjectName(QStringLiteral("Combo1"));
    tl->addWidget(new QLabel(QStringLiteral("Encode text using:")), 0, 0);
    tl->addWidget(cmbTextEncoding, 0, 1, 1, 3);
    chkWrap = new QCheckBox(QStringLiteral("Wrap text at:"));
    chkWrap->setObjectName(QStringLiteral("Check1"));
    txtWrapWidth = new QLineEdit;
    txtWrapWidth->setObjectName(QStringLiteral("Text1"));
    txtWrapWidth->setMaximumWidth(60);
    cmdWider = new QToolButton;
    cmdWider->setArrowType(Qt::UpArrow);
    // Auto-repeat makes a held arrow keep calling Step, one unit per repeat.
    cmdWider->setAutoRepeat(true);
    cmdNarrower = new QToolButton;
    cmdNarrower->setArrowType(Qt::DownArrow);
    cmdNarrower->setAutoRepeat(true);
    auto* updown = new QVBoxLayout;
    updown->setSpacing(0);
    updown->addWidget(cmdWider);
    updown->addWidget(cmdNarrower);
    lblWide = new QLabel(QStringLiteral("characters wide"));
    tl->addWidget(chkWrap, 1, 0);
    tl->addWidget(txtWrapWidth, 1, 1);
    tl->addLayout(updown, 1, 2);
    tl->addWidget(lblWide, 1, 3);
    auto* html = new QGroupBox(QStringLiteral("HTML Message Settings"));
    auto* hl = new QGridLayout(html);
    cmbHtmlEncoding = new QComboBox;
    cmbHtmlEncoding->setObjectName(QStringLiteral("Combo2"));
    hl->addWidget(new QLabel(QStringLiteral("Encode text using:")), 0, 0);
    hl->addWidget(cmbHtmlEncoding, 0, 1);
    ml->addWidget(text);
    ml->addWidget(html);

    auto* top = new QVBoxLayout(this);
    top->addWidget(charset);
    top->addWidget(mail);
    top->addLayout(OkCancel(this, cmdOK, cmdCancel));
    core::ui::FixDialogSize(this);
    connect(cmdOK, &QPushButton::clicked, this, &MessageSetupDialog::OnOk);
    // The arrows go through Step, which parses whatever is in the box, so they keep working after
    // the user has typed into it.
    connect(cmdWider, &QToolButton::clicked, this, [this] { Step(1); });
    connect(cmdNarrower, &QToolButton::clicked, this, [this] { Step(-1); });
    connect(chkWrap, &QCheckBox::toggled, this, &MessageSetupDialog::EnableWidth);

    cmbCharacterSet->clear();
    // Each item shows c.shown but carries c.name as its data. OnOk stores the data, so the
    // settings hold the name, not the displayed text.
    for (const CharacterSet& c : CharacterSets()) cmbCharacterSet->addItem(c.shown, c.name);
    cmbCharacterSet->setCurrentIndex(CharacterSetIndex(s_.CharacterSet));
    cmbTextEncoding->addItems(TextEncodingChoices());
    cmbTextEncoding->setCurrentIndex(TextEncodingIndex(s_.TextEncoding));
    chkWrap->setChecked(s_.Wrapping);
    // From here on the width lives only as text. Step and OnOk both parse the box again rather
    // than keeping a number.
    txtWrapWidth->setText(QString::number(s_.WrapWidth));
    cmbHtmlEncoding->addItems(HtmlEncodingChoices());
    cmbHtmlEncoding->setCurrentIndex(HtmlEncodingIndex(s_.HtmlEncoding));
    // This call is needed although toggled is connected above. When Wrapping is false,
    // setChecked(false) on a new, unchecked box emits nothing, and the width widgets would stay
    // enabled.
    EnableWidth(chkWrap->isChecked());
}

void MessageSetupDialog::Step(int by) {
    // No bounds are applied here. "80" becomes "81", trailing text is dropped, and text with no
    // leading number, such as "abc", becomes "1" or "-1". Whether the result is acceptable is
    // decided only by OnOk.
    txtWrapWidth->setText(QString::number(LeadingNumber(txtWrapWidth->text()) + by));
}

void MessageSetupDialog::EnableWidth(bool on) {
    // The four width widgets follow the check box together. chkWrap itself stays enabled so
    // wrapping can be switched back on.
    for (QWidget* w : {static_cast<QWidget*>(txtWrapWidth), static_cast<QWidget*>(lblWide),
                       static_cast<QWidget*>(cmdWider), static_cast<QWidget*>(cmdNarrower)})
        w->setEnabled(on);
}

void MessageSetupDialog::OnOk() {
    qint16 width = 0;
    // The width is checked before anything is stored, even when wrapping is off, so an unreadable
    // width blocks OK until it is corrected. On failure s_ is left exactly as it was and the
    // dialog stays open.
    if (!ParseWrapWidth(txtWrapWidth->text(), &width)) {
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("Please enter the width as a whole number from -32768 to 32767."));
        // A disabled box cannot take the focus. Checking chkWrap fires toggled, EnableWidth
        // enables the box, and setFocus and selectAll below then work.
        if (!txtWrapWidth->isEnabled()) chkWrap->setChecked(true);
        txtWrapWidth->setFocus();
        txtWrapWidth->selectAll();
        return;
    }
    // Every field is written only after the width check has passed, so an OK is stored whole or
    // not at all.
    s_.CharacterSet = cmbCharacterSet->currentData().toString();
    // The encodings go back through TextEncodingValue and HtmlEncodingValue of the selected index,
    // the reverse of the Index lookups used when opening.
    s_.TextEncoding = TextEncodingValue(cmbTextEncoding->currentIndex());
    s_.HtmlEncoding = HtmlEncodingValue(cmbHtmlEncoding->currentIndex());
    s_.Wrapping = chkWrap->isChecked();
    s_.WrapWidth = width;
    accept();
}

// ---------------------------------------------------------------- frmUserID

IdentificationDialog::IdentificationDialog(settings::AppSettings& s, QWidget* parent)
    : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmUserID"));
    setWindowTitle(QStringLiteral("Default Identification Details"));
    auto* g = new QGridLayout;
    txtRealName = new QLineEdit;
    txtRealName->setObjectName(QStringLiteral("txtRealName"));
    txtEmailAddress = new QLineEdit;
    txtEmailAddress->setObjectName(QStringLiteral("txtEmailAddress"));
    txtReplyTo = new QLineEdit;
    txtReplyTo->setObjectName(QStringLiteral("txtreplyto"));
    txtOrganization = new QLineEdit;
    txtOrganization->setObjectName(QStringLiteral("txtOrganization"));
    txtUnsubscribe = new QLineEdit;
    txtUnsubscribe->setObjectName(QStringLiteral("txtUnsubscribe"));
    // Placeholders only show an example form while the box is empty. They are not part of text(),
    // so an empty box is stored as an empty string.
    txtUnsubscribe->setPlaceholderText(QStringLiteral("leave@example.com?subject=!*EMAIL*!"));
    txtUnsubscribeUrl = new QLineEdit;
    txtUnsubscribeUrl->setObjectName(QStringLiteral("txtUnsubscribeUrl"));
    txtUnsubscribeUrl->setPlaceholderText(QStringLiteral("https://example.com/leave?e=!*EMAIL*!"));
    // As much as the settings file keeps; a group's own addresses may be longer.
    txtUnsubscribe->setMaxLength(core::kIniValueMaxChars);
    txtUnsubscribeUrl->setMaxLength(core::kIniValueMaxChars);
    txtSignature = new QPlainTextEdit;
    txtSignature->setObjectName(QStringLiteral("txtSignature"));
    txtSignature->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSignature->setMinimumSize(360, 110);
    // labels and boxes are parallel: row i pairs labels[i] with boxes[i]. The loop runs over
    // boxes.size(), so labels must have at least as many entries.
    const QStringList labels = {"Name:",         "Email Address:",       "Reply Address:",
                                "Organization:", "Unsubscribe Address:", "Unsubscribe Web Address:",
                                "Signature:"};
    const QList<QWidget*> boxes = {txtRealName,    txtEmailAddress,   txtReplyTo,  txtOrganization,
                                   txtUnsubscribe, txtUnsubscribeUrl, txtSignature};
    for (int i = 0; i < boxes.size(); ++i) {
        auto* l = new QLabel(labels[i]);
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
        g->addWidget(l, i, 0);
        g->addWidget(boxes[i], i, 1);
    }
    auto* top = new QVBoxLayout(this);
    top->addWidget(Note(QStringLiteral(
        "These are the default details used for every message you send. A Group can be given "
        "details of its own in the Group setup (Modify Group).")));
    top->addLayout(g);
    top->addLayout(OkCancel(this, cmdOK, cmdCancel));
    core::ui::FixDialogSize(this);
    connect(cmdOK, &QPushButton::clicked, this, &IdentificationDialog::OnOk);
    // Only these three widgets are filtered. eventFilter casts every watched widget other than
    // txtSignature to QLineEdit, so anything added to this list must be a QLineEdit or
    // txtSignature.
    for (QWidget* w : {static_cast<QWidget*>(txtRealName), static_cast<QWidget*>(txtEmailAddress),
                       static_cast<QWidget*>(txtSignature)})
        w->installEventFilter(this);

    txtRealName->setText(s_.RealName);
    txtEmailAddress->setText(s_.EmailAddress);
    txtReplyTo->setText(s_.ReplyToAddress);
    txtOrganization->setText(s_.Organisation);
    txtUnsubscribe->setText(s_.UnsubscribeAddress);
    txtUnsubscribeUrl->setText(s_.UnsubscribeUrl);
    // The stored signature uses \r\n line ends, but the editor gets plain \n. OnOk puts \r\n back,
    // so "Ann\r\nSales" shows as two lines and is stored unchanged. Editing the copy leaves
    // s_.Signature untouched until OK.
    QString signature = s_.Signature;
    txtSignature->setPlainText(signature.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

bool IdentificationDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const bool in = event->type() == QEvent::FocusIn;
        if (watched == txtSignature) {
            // Enter and Tab go into the signature while it has the focus.
            cmdOK->setDefault(!in);
            cmdOK->setAutoDefault(!in);
            txtSignature->setTabChangesFocus(false);
        } else if (in) {
            // An empty box is left alone. A filled one gets its whole text selected, so typing
            // replaces it.
            auto* box = static_cast<QLineEdit*>(watched);
            if (!box->text().isEmpty())
                QMetaObject::invokeMethod(
                    box, [box] { box->selectAll(); }, Qt::QueuedConnection);
        }
    }
    // The base class result is returned, so no event is swallowed and the boxes still receive
    // their focus events.
    return QDialog::eventFilter(watched, event);
}

void IdentificationDialog::OnOk() {
    const QString url = txtUnsubscribeUrl->text().trimmed();
    if (!url.isEmpty() && !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("The unsubscribe web address must begin with https://"));
        txtUnsubscribeUrl->setFocus();
        return;
    }
    s_.RealName = txtRealName->text();
    s_.EmailAddress = txtEmailAddress->text();
    s_.ReplyToAddress = txtReplyTo->text();
    s_.Organisation = txtOrganization->text();
    // The two unsubscribe addresses are stored trimmed, while the name, addresses and organisation
    // above are stored exactly as typed.
    s_.UnsubscribeAddress = txtUnsubscribe->text().trimmed();
    s_.UnsubscribeUrl = txtUnsubscribeUrl->text().trimmed();
    s_.Signature = txtSignature->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    accept();
}

// ---------------------------------------------------------------- frmSpellSetup

SpellSetupDialog::SpellSetupDialog(settings::AppSettings& s, QWidget* parent)
    : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmSpellSetup"));
    setWindowTitle(QStringLiteral("Spell Checker Setup & Options"));
    auto* options = new QGroupBox(QStringLiteral("Spelling Options"));
    auto* ol = new QVBoxLayout(options);
    chkIgnoreNum = new QCheckBox(QStringLiteral("Ignore Words with &Numbers"));
    chkIgnoreMixed = new QCheckBox(QStringLiteral("Ignore Words in &Mixed Case"));
    chkIgnoreUp = new QCheckBox(QStringLiteral("Ignore Words in &Upper Case"));
    chkCheckBeforeSending = new QCheckBox(QStringLiteral("&Check before Sending"));
    for (QCheckBox* c : {chkIgnoreNum, chkIgnoreMixed, chkIgnoreUp, chkCheckBeforeSending})
        ol->addWidget(c);
    auto* dict = new QGroupBox(QStringLiteral("Main Dictionary"));
    auto* dl = new QGridLayout(dict);
    txtDictionary = new QLineEdit;
    txtDictionary->setObjectName(QStringLiteral("txtDictionary"));
    txtDictionary->setMinimumWidth(300);
    cmdSelect = new QPushButton(QStringLiteral("Select"));
    dl->addWidget(new QLabel(QStringLiteral("Select the Dictionary you wish to use:")), 0, 0, 1, 2);
    dl->addWidget(txtDictionary, 1, 0);
    dl->addWidget(cmdSelect, 1, 1);
    dl->addWidget(
        Note(QStringLiteral("Leave this blank to use the default US English dictionary.")), 2, 0, 1,
        2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(options);
    top->addWidget(dict);
    top->addLayout(OkCancel(this, cmdOK, cmdCancel));
    core::ui::FixDialogSize(this);
    connect(cmdOK, &QPushButton::clicked, this, &SpellSetupDialog::OnOk);
    connect(cmdSelect, &QPushButton::clicked, this, &SpellSetupDialog::OnSelect);

    chkIgnoreNum->setChecked(s_.IgnoreNumbers);
    chkIgnoreMixed->setChecked(s_.IgnoreMixedCase);
    chkIgnoreUp->setChecked(s_.IgnoreUpperCase);
    chkCheckBeforeSending->setChecked(s_.CheckSpellingBeforeSend);
    txtDictionary->setText(s_.Dictionary);
}

void SpellSetupDialog::OnSelect() {
    // Hunspell dictionaries (".dic" with their ".aff" beside them) are what
    // the spelling checker reads on this platform.
    const QString filter = QStringLiteral(
        "Standard Dictionaries (*.dct *.dic);;Hunspell Dictionaries (*.dic);;All Files (*)");
    const QString path = core::ui::CurrentPrompter().OpenFileName(
        this, QStringLiteral("Select Dictionary"), QString(), filter);
    // An empty path means the picker was cancelled, and the box keeps its text.
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // isFile is false both for a missing path and for a folder. Either way the path is named in
    // the warning and the box is left unchanged.
    if (!info.isFile()) {
        core::ui::CurrentPrompter().Warning(
            this, QStringLiteral("2 - The file ") + path + QStringLiteral(" does not exist."));
        return;
    }
    // The absolute form is stored, so the setting does not depend on the current folder when it is
    // read later.
    txtDictionary->setText(info.absoluteFilePath());
}

void SpellSetupDialog::OnOk() {
    // No check is made here. An empty dictionary is stored as empty, which the dialog's note
    // describes as using the default dictionary.
    s_.IgnoreNumbers = chkIgnoreNum->isChecked();
    s_.IgnoreMixedCase = chkIgnoreMixed->isChecked();
    s_.IgnoreUpperCase = chkIgnoreUp->isChecked();
    s_.CheckSpellingBeforeSend = chkCheckBeforeSending->isChecked();
    s_.Dictionary = txtDictionary->text();
    accept();
}

// ---------------------------------------------------------------- frmDBS

DoubleByteDialog::DoubleByteDialog(settings::AppSettings& s, QWidget* parent)
    : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmDBS"));
    setWindowTitle(QStringLiteral("Advanced - Double Byte Language Support"));
    core::ui::RemoveCloseButton(this);
    auto* text = Note(QStringLiteral(
        "If your system uses a double-byte character set (such as Chinese, Japanese or Korean) "
        "this option should be switched on. Some optimisations of Flockpost are not double-byte "
        "compatible and could corrupt your Groups.\n\nWith this option on, moving and deleting "
        "recipients is slower, but your Groups are safe."));
    text->setMinimumWidth(380);
    chkDoubleByte = new QCheckBox(QStringLiteral("Enable Double Byte Support"));
    chkDoubleByte->setObjectName(QStringLiteral("Check1"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(text);
    top->addWidget(chkDoubleByte);
    top->addLayout(OkCancel(this, cmdOK, cmdCancel));
    core::ui::FixDialogSize(this);
    // The handler below is the only place that writes DoubleByteSafe back, so Cancel or closing
    // the dialog leaves it as it was.
    chkDoubleByte->setChecked(s_.DoubleByteSafe);
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        s_.DoubleByteSafe = chkDoubleByte->isChecked();
        accept();
    });
}

}  // namespace settings::ui
