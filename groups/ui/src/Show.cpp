#include "groups/ui/Show.h"

#include "shell/ui/Prompter.h"

namespace groups::ui {

shell::ui::Prompter& PrompterOr(shell::ui::Prompter* p) {
    return p ? *p : shell::ui::CurrentPrompter();
}

void Show(shell::ui::Prompter& prompter, QWidget* parent, const Message& m) {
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

void Show(shell::ui::Prompter& prompter, QWidget* parent, const Outcome& outcome) {
    for (const Message& m : outcome.messages) Show(prompter, parent, m);
}

}  // namespace groups::ui
