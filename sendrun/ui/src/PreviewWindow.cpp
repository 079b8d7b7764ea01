/*
 * Builds the preview dialog: a From/Date/To/Subject grid, the plain body, the attachment list and
 * four buttons. For a personal (non-bulk) message it opens the group's table and keeps the indexes
 * of records not marked deleted. It shows them one at a time through BuildPreview, with a
 * RecBoxRecipient on the current record. A bulk message, or a table that fails to open, is shown
 * with no recipient. ViewHtml merges the HTML for the shown record into a QTemporaryDir and opens
 * it in the desktop's browser, falling back to an in-program QTextBrowser. Closing, by close event
 * or done(), closes the table and removes the temporary folder.
 */
#include "sendrun/ui/PreviewWindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Helpers.h"
#include "core/ui/Desktop.h"
#include "core/ui/Prompter.h"
#include "groups/Files.h"
#include "messages/Attachments.h"
#include "recbox/RecBox.h"
#include "sendrun/Prepare.h"
#include "sendrun/RecBoxRecipient.h"

namespace sendrun::ui {

PreviewWindow::PreviewWindow(const mail::OutboundMessage& message, const QString& folder,
                             QWidget* parent)
    : QDialog(parent), message_(message) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Text Message - Preview - (filters are ignored)"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    // Puts the caption in column 0 and a mouse-selectable value label named `name` in column 1,
    // and returns the value label.
    auto row = [&](int r, const char* caption, const char* name) {
        g->addWidget(new QLabel(QLatin1String(caption)), r, 0);
        auto* l = new QLabel;
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(l, r, 1);
        return l;
    };
    fromLabel_ = row(0, "From:", "lblFrom");
    dateLabel_ = row(1, "Date:", "lblDate");
    toLabel_ = row(2, "To:", "lblTo");
    subjectLabel_ = row(3, "Subject:", "lblSubject");
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    bodyView_ = new QPlainTextEdit;
    bodyView_->setObjectName(QStringLiteral("txtBody"));
    bodyView_->setReadOnly(true);
    v->addWidget(bodyView_, 1);
    v->addWidget(new QLabel(QStringLiteral("Attachments:")));
    attachmentList_ = new QListWidget;
    attachmentList_->setObjectName(QStringLiteral("lstAttachments"));
    attachmentList_->setMaximumHeight(90);
    v->addWidget(attachmentList_);
    auto* buttons = new QHBoxLayout;
    previousButton_ = new QPushButton(QStringLiteral("View Previous"));
    nextButton_ = new QPushButton(QStringLiteral("View Next"));
    htmlButton_ = new QPushButton(QStringLiteral("View HTML Message"));
    auto* close = new QPushButton(QStringLiteral("Close Preview"));
    for (QPushButton* b : {previousButton_, nextButton_, htmlButton_, close}) buttons->addWidget(b);
    v->addLayout(buttons);
    connect(previousButton_, &QPushButton::clicked, this, &PreviewWindow::ViewPrevious);
    connect(nextButton_, &QPushButton::clicked, this, &PreviewWindow::ViewNext);
    connect(htmlButton_, &QPushButton::clicked, this, [this] { ViewHtml(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // From is built once with no recipient, so it stays the same for every record. Date is the
    // time the preview opened.
    fromLabel_->setText(sendrun::BuildPreview(message_, nullptr).from);
    dateLabel_->setText(
        QLocale::system().toString(QDateTime::currentDateTime(), QLocale::LongFormat));
    // The HTML button is on only when the HTML file names an existing regular file.
    htmlButton_->setEnabled(!message_.HtmlFile.isEmpty() && QFileInfo(message_.HtmlFile).isFile());
    if (!message_.BulkMode) {
        // Any exception while opening or scanning drops the table, and the preview then has no
        // recipient and no navigation. For example, five records with record 2 deleted give
        // liveRecords_ {0,1,3,4}.
        try {
            groupTable_ = std::make_unique<recbox::RecBox>();
            groupTable_->StartDb(groups::EnginePath(groups::TablePath(folder, message_.GroupName)));
            const int32_t n = groupTable_->RecordCount();
            for (int32_t i = 0; i < n; ++i) {
                groupTable_->SetRecord(i);
                if (!groupTable_->Deleted()) liveRecords_ << i;
            }
        } catch (...) {
            CloseTable();
        }
    }
    // With no live records, -1 makes ShowRecord build the page without a recipient.
    ShowRecord(liveRecords_.isEmpty() ? -1 : 0);
    resize(560, 480);
}

PreviewWindow::~PreviewWindow() {
    CloseTable();
}

void PreviewWindow::CloseTable() {
    if (groupTable_) {
        try {
            // Errors from StopDb are swallowed, so closing never throws out of the destructor or
            // the close handlers.
            if (groupTable_->DBOpen()) groupTable_->StopDb();
        } catch (...) {
        }
        groupTable_.reset();
    }
}

void PreviewWindow::ShowRecord(int index) {
    std::unique_ptr<sendrun::RecBoxRecipient> r;
    // An out-of-range index leaves shownRecord_ unchanged and shows the page with no recipient.
    if (!message_.BulkMode && groupTable_ && index >= 0 && index < liveRecords_.size()) {
        shownRecord_ = index;
        groupTable_->SetRecord(liveRecords_[index]);
        r = std::make_unique<sendrun::RecBoxRecipient>(*groupTable_);
    }
    const PreviewPage p = sendrun::BuildPreview(message_, r.get());
    toLabel_->setText(p.to);
    subjectLabel_->setText(p.subject);
    // The record's CRLF line ends go back to LF for the plain-text view.
    bodyView_->setPlainText(QString(p.body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    attachmentList_->clear();
    QFileIconProvider icons;
    for (const QString& a : p.attachments) {
        const QFileInfo fi(a);
        attachmentList_->addItem(
            new QListWidgetItem(icons.icon(fi), messages::AttachmentEntryText(a, fi.size())));
    }
    if (attachmentList_->count() > 0) attachmentList_->setCurrentRow(0);
    const bool personal = !message_.BulkMode && r;
    // Both buttons are off without a recipient. With four live records and shownRecord_ at 3, Next
    // is off because 3 + 1 < 4 fails.
    previousButton_->setEnabled(personal && shownRecord_ > 0);
    nextButton_->setEnabled(personal && shownRecord_ + 1 < liveRecords_.size());
}

void PreviewWindow::ViewNext() {
    // The bounds are checked here too, so a call while the button is off does nothing.
    if (shownRecord_ + 1 < liveRecords_.size()) ShowRecord(shownRecord_ + 1);
}

void PreviewWindow::ViewPrevious() {
    if (shownRecord_ > 0) ShowRecord(shownRecord_ - 1);
}

QString PreviewWindow::FromText() const {
    return fromLabel_->text();
}
QString PreviewWindow::ToText() const {
    return toLabel_->text();
}
QString PreviewWindow::SubjectText() const {
    return subjectLabel_->text();
}
QString PreviewWindow::BodyText() const {
    return bodyView_->toPlainText();
}

namespace {
// The page with a <base> naming `folder`, unless it has one of its own.
QString WithBaseFolder(const QString& html, const QString& folder) {
    // A page that already contains "<base" (any case) is returned unchanged. The folder's file URL
    // is fully encoded, and quotes become %22 so they can't end the attribute. The tag goes just
    // after the first <head> or <head ...> tag, else in front of the page. For example,
    // "<html><head><title>" becomes "<html><head><base href=\"...\"><title>".
    if (html.contains(QStringLiteral("<base"), Qt::CaseInsensitive)) return html;
    QString href = QUrl::fromLocalFile(folder + QLatin1Char('/')).toString(QUrl::FullyEncoded);
    href.replace(QLatin1Char('"'), QStringLiteral("%22"));
    const QString base = QStringLiteral("<base href=\"") + href + QStringLiteral("\">");
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(html);
    if (m.hasMatch()) return QString(html).insert(m.capturedEnd(), base);
    return base + html;
}
}  // namespace

QDialog* PreviewWindow::ViewHtml() {
    if (message_.HtmlFile.isEmpty() || !QFileInfo(message_.HtmlFile).isFile()) return nullptr;
    std::unique_ptr<sendrun::RecBoxRecipient> r;
    // The table sits on the record ShowRecord last selected, so the HTML is merged for the shown
    // recipient.
    if (!message_.BulkMode && groupTable_ && shownRecord_ >= 0)
        r = std::make_unique<sendrun::RecBoxRecipient>(*groupTable_);
    const QString html = sendrun::PreviewHtml(message_, r.get());
    // The folder is made once per preview and reused. When it can't be made, none is kept, so the
    // next click tries again.
    if (!previewFolder_) {
        previewFolder_ = std::make_unique<QTemporaryDir>();  // created 0700
        if (!previewFolder_->isValid()) {
            previewFolder_.reset();
            core::ui::CurrentPrompter().Error(this,
                                              QStringLiteral("Error saving HTML Preview file."));
            return nullptr;
        }
    }
    htmlPreviewPath_ = previewFolder_->filePath(QStringLiteral("fkpreview.html"));
    // Each write removes the previous file first and appends CRLF. It returns false when the file
    // can't be opened or written.
    auto write = [this](const QString& text) {
        QFile::remove(htmlPreviewPath_);
        QFile f(htmlPreviewPath_);
        return f.open(QIODevice::WriteOnly) &&
               f.write((text + QStringLiteral("\r\n")).toUtf8()) >= 0;
    };
    // The browser shows the message as recipients will see it; pictures and style sheets
    // named relative to the HTML file are still found beside it.
    if (!write(WithBaseFolder(html, QFileInfo(message_.HtmlFile).absolutePath()))) {
        core::ui::CurrentPrompter().Error(this, QStringLiteral("Error saving HTML Preview file."));
        return nullptr;
    }
    // Once the browser has it, nullptr is returned, and the file stays until the preview closes.
    if (core::ui::OpenInWebBrowser(htmlPreviewPath_)) return nullptr;
    // No browser: the program's own viewer.
    if (!write(html)) {
        core::ui::CurrentPrompter().Error(this, QStringLiteral("Error saving HTML Preview file."));
        return nullptr;
    }
    auto* d = new QDialog(this);
    // The viewer is a child of the preview and deletes itself when closed.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("frmHtmlPreview"));
    d->setWindowTitle(QStringLiteral("HTML Message - Preview - ") + toLabel_->text());
    auto* v = new QVBoxLayout(d);
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("htmlView"));
    // Clicked links are not followed inside the viewer.
    browser->setOpenLinks(false);
    // Pictures named relative to the HTML file are found beside it.
    browser->setSearchPaths({QFileInfo(message_.HtmlFile).absolutePath()});
    browser->setHtml(core::ReadWholeText(htmlPreviewPath_));
    v->addWidget(browser);
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, d, &QDialog::accept);
    v->addWidget(close);
    d->resize(640, 520);
    d->show();
    return d;
}

void PreviewWindow::closeEvent(QCloseEvent* e) {
    CloseTable();
    // Deleting the QTemporaryDir removes the folder and the file in it.
    previewFolder_.reset();  // removes fkpreview.html and its folder
    QDialog::closeEvent(e);
}

void PreviewWindow::done(int r) {
    CloseTable();
    // done() cleans up as closeEvent does, so the table and folder are released however the dialog
    // ends.
    previewFolder_.reset();
    QDialog::done(r);
}

}  // namespace sendrun::ui
