/*
 * Adds or modifies one recipient of a group: an empty address opens it in add mode, otherwise the
 * recipient with that address is read into the boxes. One edit box per text field is laid out in
 * two-column pairs, ten rows deep, in the layout's order. An event filter limits what can be typed
 * into the address box and turns double-clicks on the four custom fields into a file picker. OnOk
 * hands the values to AcceptRecipient, which decides, with yes/no/cancel questions, whether the
 * dialog stays open, closes with the written recipient or is cancelled.
 */
#include "groups/ui/RecipientDialog.h"

#include "core/AddressChars.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/ui/ButtonRow.h"
#include "core/ui/Prompter.h"
#include "groups/layout/RecipientLayout.h"
#include "groups/ui/Show.h"
#include "recbox/Errors.h"

namespace groups::ui {

namespace {

constexpr int kTitleTypedLength = 15;
// Paths longer than this are refused in ChooseAttachment.
constexpr int kAttachmentPathLength = 50;

bool IsCustomAttachment(RField f) {
    return f == RField::Field1 || f == RField::Field2 || f == RField::Field3 || f == RField::Field4;
}

}  // namespace

// Shared by every instance, so the file picker opens in the last folder chosen while the program
// runs.
QString& RecipientDialog::LastAttachmentFolder() {
    static QString folder;
    return folder;
}

RecipientDialog::RecipientDialog(const QString& folder, const QString& group, const QString& email,
                                 core::ui::Prompter* prompter, QWidget* parent)
    : QDialog(parent), folder_(folder), group_(group), prompter_(prompter) {
    setObjectName(QStringLiteral("frmAddModUser"));
    // A non-empty address is the only thing that switches the dialog to modify mode.
    mode_.modify = !email.isEmpty();
    mode_.originalEmail = email;
    setWindowTitle(mode_.modify ? "Modify an Existing Recipient in '" + group + "'"
                                : "Add a New Recipient to '" + group + "'");
    setModal(true);

    // Two columns of boxes in the layout's order, the custom fields last.
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const auto& fields = groups::layout::RecipientFields();
    const QFontMetrics fm(font());
    for (int i = 0; i < kRecipientTextFields; ++i) {
        const RField f = RField(i);
        const int width = fields[size_t(i)].width;
        auto* label = new QLabel(QString::fromLatin1(fields[size_t(i)].dialogLabel), this);
        QLineEdit* edit = nullptr;
        QWidget* control = nullptr;
        if (f == RField::Title) {
            cboTitle = new QComboBox(this);
            cboTitle->setObjectName(QStringLiteral("cboTitle"));
            cboTitle->setEditable(true);
            cboTitle->addItems({QString(), "Mr", "Ms", "Mrs", "Dr"});
            cboTitle->setInsertPolicy(QComboBox::NoInsert);
            edit = cboTitle->lineEdit();
            // The title is an editable list; typed titles are limited to 15 characters and are not
            // added to the list.
            edit->setMaxLength(kTitleTypedLength);
            control = cboTitle;
        } else {
            edit = new QLineEdit(this);
            edit->setMaxLength(width);
            control = edit;
        }
        edit->setObjectName("txt" + FieldName(f));
        // Boxes are sized from the field width clamped to 12 to 32 average characters plus 12
        // pixels, so a 50-character field gets 32 characters of space.
        control->setMinimumWidth(fm.averageCharWidth() * std::clamp(width, 12, 32) + 12);
        label->setBuddy(control);
        boxes_[size_t(i)] = edit;
        // Fields 0 to 9 go in columns 0 and 1, fields 10 to 19 in columns 2 and 3; for example
        // field 13 sits in row 3, label in column 2, box in column 3.
        const int row = i % 10, column = (i / 10) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(control, row, column + 1);
        if (IsCustomAttachment(f)) {
            edit->setToolTip(
                QStringLiteral("Double-click to choose a custom attachment for this recipient"));
            edit->installEventFilter(this);
        }
    }
    Box(RField::EmailAddress)->installEventFilter(this);
    top->addLayout(grid);

    top->addLayout(core::ui::OkCancelRow(this, QStringLiteral("OK"), cmdOK, cmdCancel));
    connect(cmdOK, &QPushButton::clicked, this, &RecipientDialog::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (mode_.modify) {
        try {
            // When no recipient has that address the boxes stay empty; a read error marks the
            // dialog as failed so exec never shows it.
            if (std::optional<Recipient> r = ReadRecipient(folder, group, email)) {
                loaded_ = *r;
                for (int i = 0; i < kRecipientTextFields; ++i) {
                    boxes_[size_t(i)]->setText(r->values[size_t(i)]);
                }
            }
        } catch (const std::exception& e) {
            failedToLoad_ = true;
            PrompterOr(prompter_).Error(
                this, ErrorText("Error Loading Recipient Management Module\n", e));
        }
    }
    // The baseline is what the boxes now hold, after their length limits, so OnOk's changed flag
    // reflects the user's edits only.
    loaded_ = Values();
    Box(RField::FirstName)->setFocus();
}

int RecipientDialog::exec() {
    // Reports Rejected without opening the window when loading failed.
    if (failedToLoad_) {
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

Recipient RecipientDialog::Values() const {
    Recipient r;
    for (int i = 0; i < kRecipientTextFields; ++i) r.values[size_t(i)] = boxes_[size_t(i)]->text();
    return r;
}

bool RecipientDialog::eventFilter(QObject* watched, QEvent* event) {
    QLineEdit* address = Box(RField::EmailAddress);
    if (watched == address && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // With Control held, only copy, paste, cut and undo reach the box; any other shortcut is
        // swallowed.
        if (key->modifiers() & Qt::ControlModifier) {
            // Copy, paste, cut and undo only.
            const int k = key->key();
            return !(k == Qt::Key_C || k == Qt::Key_V || k == Qt::Key_X || k == Qt::Key_Z);
        }
        // Keys that produce no text, such as caret moves, Delete, Home and End, pass through.
        if (text.isEmpty()) return false;  // moving the caret, Delete, Home, End
        const QChar c = text.front();
        // Editing and control characters pass, as do characters the address check accepts;
        // anything else is swallowed, and a space also brings up a warning.
        if (c == '\b' || c == '\r' || c == '\n' || c == '\t' || c == QChar(0x1b) ||
            c == QChar(0x7f) || core::IsTypedAddressChar(c.unicode())) {
            return false;
        }
        if (c == ' ') {
            PrompterOr(prompter_).Warning(this,
                                          QStringLiteral("Spaces are illegal in email address."));
        }
        return true;
    }
    if (watched == address && event->type() == QEvent::FocusIn) {
        // Deferred to the event loop so the select-all runs after the box has finished handling
        // the focus change.
        QTimer::singleShot(0, address, &QLineEdit::selectAll);
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // A double-click on a custom field opens the file picker and is consumed.
        for (RField f : {RField::Field1, RField::Field2, RField::Field3, RField::Field4}) {
            if (watched == Box(f)) {
                ChooseAttachment(Box(f));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RecipientDialog::ChooseAttachment(QLineEdit* target) {
    const QString path = PrompterOr(prompter_).OpenFileName(
        this, QStringLiteral("Select a custom attachment for this recipient..."),
        LastAttachmentFolder(), QStringLiteral("All files (*)"));
    // An empty path means the picker was cancelled; a path that is not an existing file is ignored
    // too.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;  // cancelled
    // Measured on the full path: a 51-character path is refused with a message and the box keeps
    // its old text.
    if (path.size() > kAttachmentPathLength) {
        PrompterOr(prompter_).Information(
            this,
            QStringLiteral("Sorry but at present only file/path names of 50 characters or less "
                           "can be used for custom attachment files."));
        return;
    }
    target->setText(path);
    LastAttachmentFolder() = QFileInfo(path).absolutePath();
}

void RecipientDialog::OnOk() {
    core::ui::Prompter& prompter = PrompterOr(prompter_);
    Recipient r = Values();
    const bool changed = !(r == loaded_);
    // Yes and No map across; Cancel or any other button counts as Cancel.
    auto ask = [&](const QString& question) {
        switch (prompter.Ask(this, QMessageBox::Question, question,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
            case QMessageBox::Yes:
                return Answer::Yes;
            case QMessageBox::No:
                return Answer::No;
            default:
                return Answer::Cancel;
        }
    };
    DialogResult result;
    // On an exception the status line is cleared, the error is shown and the dialog closes as
    // rejected.
    try {
        if (status_) status_(QStringLiteral("Adding a new recipient..."));
        result = AcceptRecipient(folder_, group_, r, mode_, changed, ask, today_);
        if (status_) status_(QString());
    } catch (const std::exception& e) {
        if (status_) status_(QString());
        prompter.Error(this, ErrorText("Error Saving Recipient\n", e));
        reject();
        return;
    }
    // The name and address boxes are set from r after AcceptRecipient has run.
    Box(RField::FirstName)->setText(r[RField::FirstName]);
    Box(RField::LastName)->setText(r[RField::LastName]);
    Box(RField::EmailAddress)->setText(r[RField::EmailAddress]);
    Show(prompter, this, result.outcome);
    switch (result.end) {
        case DialogEnd::StayOpen:
            for (const Message& m : result.outcome.messages) {
                // The address box gets the focus when any message points at it, so the user can
                // correct it without closing.
                if (m.focus == Focus::Address) Box(RField::EmailAddress)->setFocus();
            }
            break;
        case DialogEnd::Close:
            // written_ is set only when the dialog closes normally, which is when callers read it
            // through Written.
            written_ = r;
            accept();
            break;
        case DialogEnd::Cancelled:
            reject();
            break;
    }
}

}  // namespace groups::ui
