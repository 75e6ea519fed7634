#include "window/unit1.h" // the window from the feed layer: must not compile
