// Clamping a stored window geometry onto the screen.
#include "app/WindowGeometry.h"

#include <gtest/gtest.h>

using namespace app;
using settings::WindowLayout;
using Kind = GeometryPlan::Kind;

namespace {

struct Case {
    const char* name;
    WindowLayout stored;  // Width, Height, Top, Left, WinState
    Kind kind;
    // Expected values list left before top, the reverse of the stored order.
    int left, top, width, height;
};
// Lets gtest print the case name instead of raw bytes when a case fails.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ShellClamping : public ::testing::TestWithParam<Case> {};

// Screen: 19200 x 14400 twips (1280 x 960 pixels at 96 dpi).
TEST_P(ShellClamping, OnScreen) {
    const Case& c = GetParam();
    const GeometryPlan p = PlanWindowGeometry(c.stored, 19200, 14400);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.Left, c.left);
    EXPECT_EQ(p.Top, c.top);
    EXPECT_EQ(p.Width, c.width);
    EXPECT_EQ(p.Height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    ShellTable, ShellClamping,
    ::testing::Values(
        Case{"defaults_centre", {7250, 7630, 0, 0, 1}, Kind::Centre, 0, 0, 7250, 7630},
        Case{"placed", {7250, 7630, 300, 400, 0}, Kind::Place, 400, 300, 7250, 7630},
        Case{
            "left_zero_top_500_centres", {7250, 7630, 500, 0, 0}, Kind::Centre, 0, 500, 7250, 7630},
        Case{"negative_become_zero_and_centre",
             {7250, 7630, -90, -60, 0},
             Kind::Centre,
             0,
             0,
             7250,
             7630},
        Case{"off_the_bottom_pulled_up",
             {7250, 7630, 20000, 400, 0},
             Kind::Place,
             400,
             12900,
             7250,
             1500},
        Case{"too_tall_shrinks", {7250, 14000, 1000, 400, 0}, Kind::Place, 400, 1000, 7250, 13400},
        Case{"too_wide_shrinks", {19000, 7630, 300, 1000, 0}, Kind::Place, 1000, 300, 18200, 7630},
        Case{"maximised", {7250, 7630, 300, 400, 2}, Kind::Maximise, 400, 300, 7250, 7630},
        Case{"minimised_is_placed", {7250, 7630, 300, 400, 1}, Kind::Place, 400, 300, 7250, 7630}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellTwips, PerPixel) {
    // The results match 1440 divided by the dpi.
    EXPECT_DOUBLE_EQ(TwipsPerPixel(96), 15.0);
    EXPECT_DOUBLE_EQ(TwipsPerPixel(144), 10.0);
    // A zero dpi falls back to the 96 dpi value rather than dividing by zero.
    EXPECT_DOUBLE_EQ(TwipsPerPixel(0), 15.0);
}

}  // namespace

TEST(ShellFirstWindow, ComfortableForTheScreenAndNeverBelowTheMinimum) {
    struct Size {
        int availableWidth, availableHeight, width, height;
    };
    const Size cases[] = {
        {1280, 900, 853, 720},    // a small laptop screen: two thirds by four fifths
        {1920, 1050, 1024, 800},  // a large screen: capped
        {640, 480, 484, 514},     // smaller than the minimum: the minimum stays
    };
    for (const Size& c : cases) {
        SCOPED_TRACE(c.availableWidth);
        const auto [w, h] = FirstWindowSize(c.availableWidth, c.availableHeight, 484, 514);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}
