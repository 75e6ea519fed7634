#include "core/refresh.h" // our core from the platform layer: must not compile
