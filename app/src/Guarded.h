// Runs one step of start-up or shut-down so that a failing step does not stop
// the ones after it.
#pragma once

namespace app {

// Calls step(); whatever it throws is swallowed.
template <typename F>
void Guarded(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace app
