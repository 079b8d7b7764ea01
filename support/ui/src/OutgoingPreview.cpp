#include "support/ui/OutgoingPreview.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace support::ui {

OutgoingPreview::OutgoingPreview(const OutgoingMessage& m, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Check what will be sent"));
    auto* intro = new QLabel(
        QStringLiteral("This is exactly what will be sent. User names and passwords have been "
                       "removed and every e-mail address in the attachments has been masked."),
        this);
    intro->setWordWrap(true);
    messageText_ = new QPlainTextEdit(DescribeOutgoing(m), this);
    messageText_->setReadOnly(true);
    messageText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messageText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    cmdSend_ = new QPushButton(QStringLiteral("&Send"), this);
    cmdSend_->setDefault(true);
    cmdBack_ = new QPushButton(QStringLiteral("&Back"), this);
    cmdBack_->setAutoDefault(false);
    connect(cmdSend_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdBack_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSend_);
    buttons->addWidget(cmdBack_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(messageText_, 1);
    layout->addLayout(buttons);
    resize(640, 520);
}

}  // namespace support::ui
