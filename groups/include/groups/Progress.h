// The progress callback of long loops (compaction, loading a recipient list,
// deleting recipients). The window passes one that moves its progress bar and
// lets pending events run; a headless caller passes nothing or its own.
#pragma once

#include <functional>

namespace groups {

// (value, maximum): called at the loop's fixed points. May throw to stop the
// loop; the operation then fails as on any other error and keeps its files.
using ProgressFn = std::function<void(int value, int maximum)>;

inline void Report(const ProgressFn& progress, int value, int maximum) {
    if (progress) progress(value, maximum);
}

}  // namespace groups
