#include "window/unit1.h" // the window from the record layer: must not compile
