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
    // `message` is the record as Prepare to Send filled it; `folder` the data
    // folder, where the group's table is.
    PreviewWindow(const mail::OutboundMessage& message, const QString& folder,
                  QWidget* parent = nullptr);
    ~PreviewWindow() override;

    void ViewNext();
    void ViewPrevious();
    // Writes the merged HTML into a private folder (0700, removed when the preview
    // closes) and opens it in the desktop's web browser. Without a browser the program's
    // own viewer shows it: that window is returned (nullptr otherwise).
    QDialog* ViewHtml();
    // The file the last ViewHtml() wrote ("" before).
    QString HtmlPreviewPath() const { return htmlPreviewPath_; }

    QString FromText() const;
    QString ToText() const;
    QString SubjectText() const;
    QString BodyText() const;
    QListWidget* AttachmentList() const { return attachmentList_; }
    QPushButton* NextButton() const { return nextButton_; }
    QPushButton* PreviousButton() const { return previousButton_; }
    QPushButton* HtmlButton() const { return htmlButton_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

  private:
    void ShowRecord(int index);
    void CloseTable();

    const mail::OutboundMessage& message_;
    std::unique_ptr<recbox::RecBox> groupTable_;  // open while a personal message is shown
    QList<int> liveRecords_;                      // live records of the group, in order
    int shownRecord_ = -1;                        // the index into liveRecords_ shown
    std::unique_ptr<QTemporaryDir> previewFolder_;
    QString htmlPreviewPath_;
    QLabel* fromLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QLabel* subjectLabel_ = nullptr;
    QPlainTextEdit* bodyView_ = nullptr;
    QListWidget* attachmentList_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* htmlButton_ = nullptr;
};

}  // namespace sendrun::ui
