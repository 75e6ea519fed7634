// The least an X11 scoreboard can do to show two lane times changing every 10 ms: the
// machine's floor for the budget of the real program, run and measured by perf_budget exactly
// as the program is. One window with one shared-memory image, no toolkit, no fonts, no
// blending. Every 10 ms tick it takes in the datagrams waiting on the board's UDP port, copies
// a pre-drawn opaque cell (chosen by the record's bytes) over each lane whose record changed,
// puts those cells on the screen and waits for the server to have taken them before it draws
// into the same image again (a board with two images, or one that asks the server to report
// completion, could skip that round trip). It reads the datagrams only at the tick, which is
// cheaper than waking for each of them.
//
//   bare_board TITLE WIDTH HEIGHT FULL CELL_X CELL_Y CELL_W CELL_H LANE_B_DY

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "bare_common.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/shm.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

int number(const char* text) {
    return std::atoi(text);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: bare_board TITLE WIDTH HEIGHT FULL CELL_X CELL_Y CELL_W "
                             "CELL_H LANE_B_DY\n");
        return 2;
    }
    const int width = number(argv[2]), height = number(argv[3]);
    const bool full = number(argv[4]) != 0;
    const int cellX = number(argv[5]), cellY = number(argv[6]);
    const int cellW = number(argv[7]), cellH = number(argv[8]), laneBDy = number(argv[9]);
    if (!tavrena::bench::bareCellsFit(width, height, cellX, cellY, cellW, cellH, laneBDy)) {
        std::fprintf(stderr, "bare_board: the cells do not fit the window\n");
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "bare_board: no X display with shared memory\n");
        return 1;
    }
    const int screen = XDefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = XBlackPixel(display, screen);
    const Window window = XCreateWindow(display, XRootWindow(display, screen), 0, 0,
                                        unsigned(width), unsigned(height), 0, CopyFromParent,
                                        InputOutput, nullptr, CWBackPixel, &attributes);
    XStoreName(display, window, argv[1]);
    if (full) {
        Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&state), 1);
    }
    XSelectInput(display, window, ExposureMask);

    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(display, XDefaultVisual(display, screen),
                                    unsigned(XDefaultDepth(display, screen)), ZPixmap, nullptr,
                                    &shm, unsigned(width), unsigned(height));
    if (!image || image->bits_per_pixel != 32) {
        std::fprintf(stderr, "bare_board: needs a 32-bit shared-memory image\n");
        return 1;
    }
    shm.shmid =
        shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    void* const memory = shm.shmid < 0 ? nullptr : shmat(shm.shmid, nullptr, 0);
    if (!memory || memory == reinterpret_cast<void*>(-1)) {
        std::fprintf(stderr, "bare_board: no shared memory: %s\n", std::strerror(errno));
        return 1;
    }
    shm.shmaddr = image->data = static_cast<char*>(memory);
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::memset(image->data, 0, size_t(image->bytes_per_line) * size_t(height));
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);
    XFlush(display);

    // Opaque cells of stripes, one for each look a lane can take here.
    std::array<std::vector<std::uint32_t>, tavrena::bench::kBareLooks> cells;
    for (int k = 0; k < tavrena::bench::kBareLooks; ++k) {
        cells[size_t(k)].resize(size_t(cellW) * size_t(cellH));
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x)
                cells[size_t(k)][size_t(y * cellW + x)] = tavrena::bench::bareStripe(x, y, k);
    }
    auto put = [&](int x, int y, int w, int h) {
        XShmPutImage(display, window, gc, image, x, y, x, y, unsigned(w), unsigned(h), False);
    };
    auto draw = [&](int lane, const std::string& record) {
        const std::vector<std::uint32_t>& cell = cells[tavrena::bench::bareLookOf(record)];
        const int top = cellY + lane * laneBDy;
        for (int y = 0; y < cellH; ++y)
            std::memcpy(image->data + (top + y) * image->bytes_per_line + cellX * 4,
                        cell.data() + y * cellW, size_t(cellW) * 4);
        put(cellX, top, cellW, cellH);
    };

    const int udp = tavrena::bench::bareUdpListener("bare_board");
    if (udp < 0)
        return 1;
    const int tick = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec every10ms{{0, 10'000'000}, {0, 10'000'000}};
    timerfd_settime(tick, 0, &every10ms, nullptr);

    std::array<std::string, 2> shown, taken;
    for (;;) {
        pollfd fds[2] = {{tick, POLLIN, 0}, {XConnectionNumber(display), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return 1;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0) {
                put(0, 0, width, height);
                XSync(display, False);
            }
        }
        std::uint64_t expirations = 0;
        if (!(fds[0].revents & POLLIN) || ::read(tick, &expirations, sizeof expirations) < 0)
            continue;
        tavrena::bench::bareTakeWaiting(udp, [&](int lane, const char* bytes, size_t size) {
            taken[size_t(lane)].assign(bytes, size);
        });
        bool drawn = false;
        for (int lane = 0; lane < 2; ++lane)
            if (taken[size_t(lane)] != shown[size_t(lane)]) {
                shown[size_t(lane)] = taken[size_t(lane)];
                draw(lane, shown[size_t(lane)]);
                drawn = true;
            }
        if (drawn)
            XSync(display, False);
    }
}
