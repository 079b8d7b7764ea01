// The run window: starts its job once shown, refuses to close while the job
// runs, closes once it has ended.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "transfer/ui/RunDialog.h"

namespace {

class Probe : public transfer::ui::RunDialog {
  public:
    int runs = 0;
    int ends = 0;
    bool visibleAfterClose = false;
    bool visibleAfterEscape = false;

  protected:
    void RunJob() override {
        ++runs;
        // What a user may do while the job pumps the window's events.
        close();
        visibleAfterClose = isVisible();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(this, &escape);
        visibleAfterEscape = isVisible();
    }
    void JobEnded() override { ++ends; }
};

TEST(RunDialog, RunsOnceWhenShownAndClosesOnlyAfterTheJob) {
    Probe w;
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Finished(); }, 5000));
    EXPECT_EQ(w.runs, 1);
    EXPECT_EQ(w.ends, 1);
    EXPECT_TRUE(w.visibleAfterClose);
    EXPECT_TRUE(w.visibleAfterEscape);
    w.RunNow();
    EXPECT_EQ(w.runs, 1);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
