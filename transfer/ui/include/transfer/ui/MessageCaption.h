// The caption of the message boxes the filter, import and export windows show.
#pragma once

#include <QString>

namespace transfer::ui {

// "Flockpost".
inline QString MessageCaption() {
    return QStringLiteral("Flockpost");
}

}  // namespace transfer::ui
