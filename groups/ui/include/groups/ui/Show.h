// Showing the group logic's messages through the program's prompter.
#pragma once

#include "groups/Outcome.h"

class QWidget;
namespace flock {
class Prompter;
}

namespace groups::ui {

// The prompter windows use: the given one, or the process-wide one.
flock::Prompter& PrompterOr(flock::Prompter* p);

// Shows each message with the icon of its kind.
void Show(flock::Prompter& prompter, QWidget* parent, const Outcome& outcome);
void Show(flock::Prompter& prompter, QWidget* parent, const Message& message);

}  // namespace groups::ui
