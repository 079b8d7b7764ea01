// Showing the group logic's messages through the program's prompter.
#pragma once

#include "groups/Outcome.h"

class QWidget;
namespace core::ui {
class Prompter;
}

namespace groups::ui {

// The prompter windows use: the given one, or the process-wide one.
core::ui::Prompter& PrompterOr(core::ui::Prompter* p);

// Shows each message with the icon of its kind.
void Show(core::ui::Prompter& prompter, QWidget* parent, const Outcome& outcome);
void Show(core::ui::Prompter& prompter, QWidget* parent, const Message& message);

}  // namespace groups::ui
