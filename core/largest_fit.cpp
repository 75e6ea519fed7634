/*
 * Halves the range at each probe: a size that fits becomes the best so far and moves the search
 * above it.
 */
#include "core/largest_fit.h"

namespace tavrena {

int largestFittingSize(int low, int high, const std::function<bool(int)>& fits) {
    int best = low;
    int lo = low;
    int hi = high;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

} // namespace tavrena
