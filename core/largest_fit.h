#pragma once
// Finding the largest font size at which lane A's digits still fit their room.

#include <functional>

namespace tavrena {

// The largest size in [low, high] for which `fits` holds, given that `fits` holds up to
// some size and not beyond it. Returns `low` when not even `low` fits. Asks `fits` about
// log2(high - low) + 1 times.
int largestFittingSize(int low, int high, const std::function<bool(int)>& fits);

} // namespace tavrena
