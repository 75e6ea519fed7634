// A library that tst_termination loads into the program under test (LD_PRELOAD): an
// initializer that takes its time, as Qt's and ICU's do on a loaded machine. It says on
// standard error that the libraries' initializers have begun, then holds the start for
// TAVRENA_HOLD_MS milliseconds, whatever signal comes meanwhile.

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

[[gnu::constructor]] void holdStart() {
    static const char kLine[] = "tavrena-test: libraries initializing\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    const char* hold = std::getenv("TAVRENA_HOLD_MS");
    const long ms = hold ? std::strtol(hold, nullptr, 10) : 0;
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000 + (until.tv_nsec + ms % 1000 * 1'000'000) / 1'000'000'000;
    until.tv_nsec = (until.tv_nsec + ms % 1000 * 1'000'000) % 1'000'000'000;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace
