#include "window/unit1.h" // the window from the core layer: must not compile
