#include "Wiring.h"

#include "shell/ui/MainWindow.h"

namespace flock {

void WireSubsystems(MainWindow& window) {
    // Subsystems register here as their windows arrive, e.g.
    //   window.dispatcher().registerHandler("ID_ExclusionList", ...);
    //   window.hooks().loadDBGroups = ...;
    (void)window;
}

}  // namespace flock
