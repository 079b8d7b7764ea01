// The About window, offscreen: the version, the system information, the web
// site and the support request links.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/AboutDialog.h"
#include "core/ui/Desktop.h"
#include "testkit/GuiTest.h"

using namespace app;
using testkit::GuiTest;

namespace {

using AboutDialogTest = GuiTest;

TEST_F(AboutDialogTest, AboutWindow) {
    int support = 0;
    QString info;
    AboutServices services;
    services.supportRequest = [&](QWidget*) { ++support; };
    services.systemInformation = [&] { return info; };
    AboutDialog d("3.1.4", services);
    EXPECT_EQ(d.windowTitle(), "About Corvane Flockpost");
    EXPECT_EQ(d.lblVersion->text(), "Version 3.1.4");
    EXPECT_TRUE(d.cmdOK->isDefault());

    // info is still empty, so a plain prompt with only OK replaces the text window.
    d.ShowSystemInformation();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "System Information Is Unavailable At This Time");
    EXPECT_EQ(prompts.shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(prompts.shown[0].buttons, QMessageBox::Ok);

    // With the program's own system information the text is shown.
    info = "Operating system: Linux\nFree disk space: 12 GB";
    QString shown;
    // Dispatch blocks inside the modal text window, so this timer reads its text box and closes it
    // from within that loop.
    QTimer::singleShot(50, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            if (auto* box = w->findChild<QPlainTextEdit*>()) shown = box->toPlainText();
            w->close();
        }
    });
    d.ShowSystemInformation();
    EXPECT_EQ(shown, info);
    // A successful report adds no prompt, so the count stays at one.
    EXPECT_EQ(prompts.shown.size(), 1u);

    QStringList opened;
    bool opens = false;
    // The replaced opener records each target and returns opens. It is false first, so the browser
    // failure message with the site address appears.
    core::ui::SetShellOpener([&](const QString& target) {
        opened << target;
        return opens;
    });
    d.OpenWebsite();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text,
              "Unable to launch the default web browser\nPlease visit "
              "https://flockpost.corvane.example/");
    opens = true;
    d.OpenWebsite();
    // Once the opener succeeds, no prompt is added, yet both calls reached it.
    EXPECT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(opened.size(), 2);
    // Restores the default opener so later tests do not use this lambda.
    core::ui::SetShellOpener({});

    d.show();
    QTest::mouseMove(d.lblSupport);
    QEvent enter(QEvent::Enter);
    // The Enter event is sent directly, and only the hovered label turns bold and underlined.
    QApplication::sendEvent(d.lblSupport, &enter);
    EXPECT_TRUE(d.lblSupport->font().bold());
    EXPECT_TRUE(d.lblSupport->font().underline());
    EXPECT_FALSE(d.lblWebsite->font().bold());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(d.lblSupport, &leave);
    EXPECT_FALSE(d.lblSupport->font().bold());
    // A click on the support label calls supportRequest once.
    QTest::mouseClick(d.lblSupport, Qt::LeftButton);
    EXPECT_EQ(support, 1);
    d.cmdOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace
