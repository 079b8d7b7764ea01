// The preview "Text Message - Preview - (filters are ignored)": what a
// recipient receives, one recipient at a time (View Previous, View Next), and
// the merged HTML message shown in the desktop's web browser (or, without one,
// inside the program). The merged HTML goes into
// a private temporary folder as "fkpreview.html", removed when the preview
// closes; no file of the user's is ever written.
#pragma once

#include <QDialog>
#include <QTemporaryDir>
#include <memory>

#include "mail/OutboundMessage.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

namespace recbox {
class RecBox;
}

namespace sendrun::ui {

class PreviewWindow : public QDialog {
    Q_OBJECT
  public:
    PreviewWindow(const mail::OutboundMessage& m, const QString& folder, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    void ViewNext();
    void ViewPrevious();
    // Writes the merged HTML into a private folder (0700, removed when the preview
    // closes) and opens it in the desktop's web browser. Without a browser the program's
    // own viewer shows it: that window is returned (nullptr otherwise).
    QDialog* ViewHtml();
    // The file the last viewHtml() wrote ("" before).
    QString HtmlPreviewPath() const { return htmlPath_; }

    QString FromText() const;
    QString ToText() const;
    QString SubjectText() const;
    QString BodyText() const;
    QListWidget* AttachmentList() const { return list_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* PreviousButton() const { return previous_; }
    QPushButton* HtmlButton() const { return html_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

  private:
    void ShowRecord(int index);
    void CloseTable();

    const mail::OutboundMessage& m_;
    std::unique_ptr<recbox::RecBox> table_;
    QList<int> records_;  // live records of the group, in order
    int at_ = -1;
    std::unique_ptr<QTemporaryDir> temp_;
    QString htmlPath_;
    QLabel* from_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* to_ = nullptr;
    QLabel* subject_ = nullptr;
    QPlainTextEdit* body_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* html_ = nullptr;
};

}  // namespace sendrun::ui
