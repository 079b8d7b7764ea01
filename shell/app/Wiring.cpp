#include "Wiring.h"

#include "shell/ui/MainWindow.h"

#ifdef FLOCKPOST_WITH_GROUPS_UI
#include "groups/ui/Wiring.h"
#endif

namespace flock {

void WireSubsystems(MainWindow& window) {
#ifdef FLOCKPOST_WITH_GROUPS_UI
    groups::ui::WireGroups(window);
#endif
    (void)window;
}

}  // namespace flock
