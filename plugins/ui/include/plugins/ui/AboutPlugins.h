// The "Plug-ins" information window: two texts and a link to the plug-in page.
#pragma once

#include <QDialog>

class QLabel;

namespace plugins::ui {

// The address of the plug-in page, used by the link, its tooltip and the failure message.
inline constexpr const char* kPluginPage = "https://flockpost.example.org/plugins/";

class AboutPlugins : public QDialog {
    Q_OBJECT
  public:
    explicit AboutPlugins(QWidget* parent = nullptr);
    QLabel* Link() const { return link_; }
    // Asks the desktop to open the plug-in page; warns when it cannot.
    void OpenLink();
    // Bold and underlined while the pointer is over the link, plain elsewhere.
    void SetLinkHot(bool hot);

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    QLabel* link_ = nullptr;
};

}  // namespace plugins::ui
