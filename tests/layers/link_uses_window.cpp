#include "window/unit1.h" // the window from the link layer: must not compile
