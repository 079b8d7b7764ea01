// Restoring the main window's stored geometry (twips) onto a screen.
#pragma once

#include "settings/AppSettings.h"

namespace app {

// What to do with the window, all values in twips.
struct GeometryPlan {
    enum class Kind { Maximise, Place, Centre } kind = Kind::Centre;
    int Left = 0, Top = 0, Width = 0, Height = 0;  // Place: all four; Centre: the size
    // Centre keeps the window's current size; Left/Top are then its centred position
    // for that size, computed by CentreOn().
};

// Applies the clamping rules to a stored layout on a screen of screenWidth x screenHeight
// twips:
//  negative left/top become 0; top above screen height - 1500 is pulled up to it;
//  height + top beyond the screen shrinks height; width + left likewise shrinks width;
//  WinState 2 maximises; otherwise both left and top non-zero place the window there,
//  anything else centres it.
GeometryPlan PlanWindowGeometry(const settings::WindowLayout& stored, int screenWidth,
                                int screenHeight);

// Left and top that centre a window of width x height on the screen.
inline std::pair<int, int> CentreOn(int width, int height, int screenWidth, int screenHeight) {
    return {(screenWidth - width) / 2, (screenHeight - height) / 2};
}

// The size of the first window, before any size was stored: two thirds of the available
// screen width and four fifths of its height, at most 1024 x 800 pixels and never below
// the window's minimum (nor above the screen when the minimum allows).
std::pair<int, int> FirstWindowSize(int availableWidth, int availableHeight, int minimumWidth,
                                    int minimumHeight);

// Twips per pixel at a resolution in dots per inch (96 dpi: 15).
inline double TwipsPerPixel(double dpi) {
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

}  // namespace app
