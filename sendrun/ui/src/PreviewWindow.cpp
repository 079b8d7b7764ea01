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

PreviewWindow::PreviewWindow(const mail::OutboundMessage& m, const QString& folder, QWidget* parent)
    : QDialog(parent), m_(m) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Text Message - Preview - (filters are ignored)"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    auto row = [&](int r, const char* caption, const char* name) {
        g->addWidget(new QLabel(QLatin1String(caption)), r, 0);
        auto* l = new QLabel;
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(l, r, 1);
        return l;
    };
    from_ = row(0, "From:", "lblFrom");
    date_ = row(1, "Date:", "lblDate");
    to_ = row(2, "To:", "lblTo");
    subject_ = row(3, "Subject:", "lblSubject");
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    body_ = new QPlainTextEdit;
    body_->setObjectName(QStringLiteral("txtBody"));
    body_->setReadOnly(true);
    v->addWidget(body_, 1);
    v->addWidget(new QLabel(QStringLiteral("Attachments:")));
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("lstAttachments"));
    list_->setMaximumHeight(90);
    v->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    previous_ = new QPushButton(QStringLiteral("View Previous"));
    next_ = new QPushButton(QStringLiteral("View Next"));
    html_ = new QPushButton(QStringLiteral("View HTML Message"));
    auto* close = new QPushButton(QStringLiteral("Close Preview"));
    for (QPushButton* b : {previous_, next_, html_, close}) buttons->addWidget(b);
    v->addLayout(buttons);
    connect(previous_, &QPushButton::clicked, this, &PreviewWindow::ViewPrevious);
    connect(next_, &QPushButton::clicked, this, &PreviewWindow::ViewNext);
    connect(html_, &QPushButton::clicked, this, [this] { ViewHtml(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    from_->setText(sendrun::BuildPreview(m_, nullptr).from);
    date_->setText(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::LongFormat));
    html_->setEnabled(!m_.HtmlFile.isEmpty() && QFileInfo(m_.HtmlFile).isFile());
    if (!m_.BulkMode) {
        try {
            table_ = std::make_unique<recbox::RecBox>();
            table_->StartDb(groups::EnginePath(groups::TablePath(folder, m_.GroupName)));
            const int32_t n = table_->RecordCount();
            for (int32_t i = 0; i < n; ++i) {
                table_->SetRecord(i);
                if (!table_->Deleted()) records_ << i;
            }
        } catch (...) {
            CloseTable();
        }
    }
    ShowRecord(records_.isEmpty() ? -1 : 0);
    resize(560, 480);
}

PreviewWindow::~PreviewWindow() {
    CloseTable();
}

void PreviewWindow::CloseTable() {
    if (table_) {
        try {
            if (table_->DBOpen()) table_->StopDb();
        } catch (...) {
        }
        table_.reset();
    }
}

void PreviewWindow::ShowRecord(int index) {
    std::unique_ptr<sendrun::RecBoxRecipient> r;
    if (!m_.BulkMode && table_ && index >= 0 && index < records_.size()) {
        at_ = index;
        table_->SetRecord(records_[index]);
        r = std::make_unique<sendrun::RecBoxRecipient>(*table_);
    }
    const PreviewPage p = sendrun::BuildPreview(m_, r.get());
    to_->setText(p.to);
    subject_->setText(p.subject);
    body_->setPlainText(QString(p.body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    list_->clear();
    QFileIconProvider icons;
    for (const QString& a : p.attachments) {
        const QFileInfo fi(a);
        list_->addItem(
            new QListWidgetItem(icons.icon(fi), messages::AttachmentEntryText(a, fi.size())));
    }
    if (list_->count() > 0) list_->setCurrentRow(0);
    const bool personal = !m_.BulkMode && r;
    previous_->setEnabled(personal && at_ > 0);
    next_->setEnabled(personal && at_ + 1 < records_.size());
}

void PreviewWindow::ViewNext() {
    if (at_ + 1 < records_.size()) ShowRecord(at_ + 1);
}

void PreviewWindow::ViewPrevious() {
    if (at_ > 0) ShowRecord(at_ - 1);
}

QString PreviewWindow::FromText() const {
    return from_->text();
}
QString PreviewWindow::ToText() const {
    return to_->text();
}
QString PreviewWindow::SubjectText() const {
    return subject_->text();
}
QString PreviewWindow::BodyText() const {
    return body_->toPlainText();
}

namespace {
// The page with a <base> naming `folder`, unless it has one of its own.
QString WithBaseFolder(const QString& html, const QString& folder) {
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
    if (m_.HtmlFile.isEmpty() || !QFileInfo(m_.HtmlFile).isFile()) return nullptr;
    std::unique_ptr<sendrun::RecBoxRecipient> r;
    if (!m_.BulkMode && table_ && at_ >= 0) r = std::make_unique<sendrun::RecBoxRecipient>(*table_);
    const QString html = sendrun::PreviewHtml(m_, r.get());
    if (!temp_) {
        temp_ = std::make_unique<QTemporaryDir>();  // created 0700
        if (!temp_->isValid()) {
            temp_.reset();
            core::ui::CurrentPrompter().Error(this,
                                              QStringLiteral("Error saving HTML Preview file."));
            return nullptr;
        }
    }
    htmlPath_ = temp_->filePath(QStringLiteral("fkpreview.html"));
    auto write = [this](const QString& text) {
        QFile::remove(htmlPath_);
        QFile f(htmlPath_);
        return f.open(QIODevice::WriteOnly) &&
               f.write((text + QStringLiteral("\r\n")).toUtf8()) >= 0;
    };
    // The browser shows the message as recipients will see it; pictures and style sheets
    // named relative to the HTML file are still found beside it.
    if (!write(WithBaseFolder(html, QFileInfo(m_.HtmlFile).absolutePath()))) {
        core::ui::CurrentPrompter().Error(this, QStringLiteral("Error saving HTML Preview file."));
        return nullptr;
    }
    if (core::ui::OpenInWebBrowser(htmlPath_)) return nullptr;
    // No browser: the program's own viewer.
    if (!write(html)) {
        core::ui::CurrentPrompter().Error(this, QStringLiteral("Error saving HTML Preview file."));
        return nullptr;
    }
    auto* d = new QDialog(this);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setObjectName(QStringLiteral("frmHtmlPreview"));
    d->setWindowTitle(QStringLiteral("HTML Message - Preview - ") + to_->text());
    auto* v = new QVBoxLayout(d);
    auto* browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("htmlView"));
    browser->setOpenLinks(false);
    // Pictures named relative to the HTML file are found beside it.
    browser->setSearchPaths({QFileInfo(m_.HtmlFile).absolutePath()});
    browser->setHtml(core::ReadWholeText(htmlPath_));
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
    temp_.reset();  // removes fkpreview.html and its folder
    QDialog::closeEvent(e);
}

void PreviewWindow::done(int r) {
    CloseTable();
    temp_.reset();
    QDialog::done(r);
}

}  // namespace sendrun::ui
