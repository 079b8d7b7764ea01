// Handing a decided target to the desktop.
#pragma once

#include <QString>

namespace sitejump {

// Starts "xdg-open" with the target as its only argument, detached, found on
// PATH. Without xdg-open, a web or mail address goes to the first command of
// $BROWSER (a ":"-separated list; "%s" in it stands for the address, else the
// address is added as the last argument). False when nothing could be started.
bool HandToDesktop(const QString& target);

}  // namespace sitejump
