// frmCopyMove: copies or moves the recipients selected in a list (the main
// recipient list or the search results) to another group. Thin over
// groups/CopyMove.h.
#pragma once

#include <QDate>
#include <QDialog>
#include <functional>

#include "groups/CopyMove.h"
#include "groups/Recipients.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;

namespace core::ui {
class ListView;
class Prompter;
}  // namespace core::ui

namespace groups::ui {

class CopyMoveDialog : public QDialog {
    Q_OBJECT
  public:
    // How the dialog ended: closed with Cancel, done, or failed (source group
    // invalid or an error; the caller rewrites the catalogue then).
    enum class Report { Cancelled, Done, Failed };

    // One ticked row per recipient; the destination chooser lists the
    // catalogue's groups except `source`, the first chosen.
    CopyMoveDialog(QString folder, TransferMode mode, QString source,
                   const QList<RecipientRow>& rows, core::ui::Prompter* prompter = nullptr,
                   QWidget* parent = nullptr);

    Report Result() const { return report_; }
    const QString& SourceGroup() const { return source_; }
    const TransferResult& result() const { return result_; }
    void SetToday(const QDate& d) { today_ = d; }
    void SetDoubleByteSafe(bool on) { doubleByteSafe_ = on; }
    // Runs the group dialog that "New" opens (tests drive it instead).
    void SetDialogRunner(std::function<int(QDialog&)> run) { runDialog_ = std::move(run); }

    core::ui::ListView* lstRecipients = nullptr;
    QGroupBox* fraRecipients = nullptr;
    QComboBox* cboGroup = nullptr;
    QPushButton* cmdNew = nullptr;
    QCheckBox* chkOverwrite = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

  public Q_SLOTS:
    void Transfer();
    void NewGroup();

  private:
    void LoadDestinations();
    void Finish(Report report);

    QString folder_;
    TransferMode mode_;
    QString source_;
    core::ui::Prompter* prompter_;
    QDate today_ = QDate::currentDate();
    bool doubleByteSafe_ = false;
    std::function<int(QDialog&)> runDialog_;
    Report report_ = Report::Cancelled;
    TransferResult result_;
};

}  // namespace groups::ui
