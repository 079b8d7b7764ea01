/*
 * Clamps a stored window layout onto the screen and picks a first-run window size.
 * PlanWindowGeometry zeroes negative coordinates, keeps the top at least 1500 units above the
 * screen bottom and then shrinks the size to fit. FirstWindowSize takes capped fractions of the
 * available area, never below the minimums.
 */
#include "app/WindowGeometry.h"

#include <algorithm>

namespace app {

GeometryPlan PlanWindowGeometry(const settings::WindowLayout& stored, int screenWidth,
                                int screenHeight) {
    int left = stored.Left, top = stored.Top, width = stored.Width, height = stored.Height;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (top > screenHeight - 1500) top = screenHeight - 1500;
    // With a 14400-high screen, a top of 20000 was cut to 12900 just above, so a height of 7630
    // shrinks here to 1500.
    if (height + top > screenHeight) height = screenHeight - top;
    if (width + left > screenWidth) width = screenWidth - left;
    GeometryPlan plan;
    plan.Left = left;
    plan.Top = top;
    plan.Width = width;
    plan.Height = height;
    // A WinState of 2 maximises. Otherwise both clamped coordinates must be nonzero to place, so
    // left 0 with top 500 centres.
    if (stored.WinState == 2)
        plan.kind = GeometryPlan::Kind::Maximise;
    else if (left != 0 && top != 0)
        plan.kind = GeometryPlan::Kind::Place;
    else
        plan.kind = GeometryPlan::Kind::Centre;
    return plan;
}

std::pair<int, int> FirstWindowSize(int availableWidth, int availableHeight, int minimumWidth,
                                    int minimumHeight) {
    // Integer division: 1280 gives 853 and a height of 900 gives 720, while 1920 is capped at
    // 1024.
    const int width = std::min(availableWidth * 2 / 3, 1024);
    const int height = std::min(availableHeight * 4 / 5, 800);
    return {std::max(width, minimumWidth), std::max(height, minimumHeight)};
}

}  // namespace app
