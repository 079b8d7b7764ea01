/*
 * Sends messages to a prompter. It uses the supplied prompter or the current one, maps each
 * message kind to the matching prompter call, and shows an outcome's messages one after another.
 */
#include "groups/ui/Show.h"

#include "core/ui/Prompter.h"

namespace groups::ui {

core::ui::Prompter& PrompterOr(core::ui::Prompter* p) {
    // A null pointer falls back to the current prompter.
    return p ? *p : core::ui::CurrentPrompter();
}

void Show(core::ui::Prompter& prompter, QWidget* parent, const Message& m) {
    switch (m.kind) {
        case MessageKind::Information:
            prompter.Information(parent, m.text);
            break;
        case MessageKind::Warning:
            prompter.Warning(parent, m.text);
            break;
        case MessageKind::Error:
            prompter.Error(parent, m.text);
            break;
    }
}

void Show(core::ui::Prompter& prompter, QWidget* parent, const Outcome& outcome) {
    // Each message gets its own prompt, in list order.
    for (const Message& m : outcome.messages) Show(prompter, parent, m);
}

}  // namespace groups::ui
