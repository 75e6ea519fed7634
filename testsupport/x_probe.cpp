/*
 * Talks to an X server over one Xlib connection, opened in the constructor and shared by all the
 * methods, which return false or an empty rectangle when it could not be opened. Screen reads go
 * through a shared memory segment that is kept between calls and replaced when the requested size
 * changes, with a plain XGetImage as the other route. The window manager is judged by its effects:
 * whether it reparents a trial window, maps a dock window or publishes a work area. Windows made
 * here belong to the connection, so closing it removes a panel too.
 */
#include "testsupport/x_probe.h"

#include <QElapsedTimer>
#include <QThread>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tavrena::test {

namespace {
// The header keeps Xlib's types as void*, so its users do not pull in Xlib's macros; the casts
// back are made in this file.
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}
} // namespace

XProbe::XProbe(const QString& display) {
    m_display = XOpenDisplay(display.toLocal8Bit().constData());
    if (m_display)
        m_useShm = XShmQueryExtension(dpy(m_display));
}

XProbe::~XProbe() {
    // Detaching needs the connection, so the segment goes before the display is closed.
    dropShm();
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

// Does nothing without a segment, so it can be called at any time. The order matters: the server
// detaches first, the XImage goes while its display is open, and info is deleted last because
// shmdt and shmctl still read the address and id from it.
void XProbe::dropShm() {
    if (!m_image)
        return;
    auto* info = static_cast<XShmSegmentInfo*>(m_shmInfo);
    XShmDetach(dpy(m_display), info);
    XDestroyImage(static_cast<XImage*>(m_image));
    shmdt(info->shmaddr);
    shmctl(info->shmid, IPC_RMID, nullptr);
    delete info;
    m_image = nullptr;
    m_shmInfo = nullptr;
    m_shmSize = QSize();
}

// Copies the rows as the server lays them out, padding included: 100x50 pixels at 32 bits each
// give 400 * 50 = 20000 bytes. The rectangle must lie within the root window, as the server
// answers any other with a BadMatch error.
bool XProbe::grab(const QRect& rect, QByteArray& pixels) {
    if (!m_display || rect.isEmpty())
        return false;
    Display* d = dpy(m_display);
    const Window root = XDefaultRootWindow(d);
    // Only the size counts, not the position: polling equally large areas anywhere on the screen
    // reuses one segment.
    if (m_useShm && m_shmSize != rect.size()) {
        dropShm();
        const int screen = XDefaultScreen(d);
        auto* info = new XShmSegmentInfo{};
        XImage* image = XShmCreateImage(d, XDefaultVisual(d, screen),
                                        static_cast<unsigned>(XDefaultDepth(d, screen)), ZPixmap,
                                        nullptr, info, static_cast<unsigned>(rect.width()),
                                        static_cast<unsigned>(rect.height()));
        if (!image) {
            delete info;
            // Shared memory is given up for the life of this probe, and this same call goes on to
            // XGetImage below.
            m_useShm = false;
        } else {
            info->shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height),
                                 IPC_CREAT | 0600);
            // The image was created without pixel memory, because its size in bytes is known only
            // from bytes_per_line; here it gets the segment as its data.
            info->shmaddr = image->data = static_cast<char*>(shmat(info->shmid, nullptr, 0));
            info->readOnly = False;
            XShmAttach(d, info);
            // Waits until the server has handled the attach request.
            XSync(d, False);
            m_image = image;
            m_shmInfo = info;
            m_shmSize = rect.size();
        }
    }
    if (m_useShm) {
        auto* image = static_cast<XImage*>(m_image);
        if (!XShmGetImage(d, root, image, rect.x(), rect.y(), ~0UL))
            return false;
        // This constructor makes a deep copy, so the caller's pixels survive the next grab, which
        // overwrites the segment.
        pixels = QByteArray(image->data, qsizetype(image->bytes_per_line) * image->height);
        return true;
    }
    XImage* image = XGetImage(d, root, rect.x(), rect.y(), static_cast<unsigned>(rect.width()),
                              static_cast<unsigned>(rect.height()), ~0UL, ZPixmap);
    if (!image)
        return false;
    pixels = QByteArray(image->data, qsizetype(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return true;
}

bool XProbe::pointerHidden() const {
    if (!m_display)
        return false;
    XFixesCursorImage* cursor = XFixesGetCursorImage(dpy(m_display));
    if (!cursor)
        return false;
    bool hidden = true;
    // Each pixel is ARGB in the low 32 bits of an unsigned long, so the shift leaves alpha:
    // 0x80FF0000 gives 0x80, which counts as visible. One such pixel is enough.
    for (int i = 0; i < int(cursor->width) * int(cursor->height); ++i)
        if ((cursor->pixels[i] >> 24) & 0xFF)
            hidden = false;
    XFree(cursor);
    return hidden;
}

// A manager that frames a window gives it a new parent, so a parent other than the root is the
// sign; one that manages windows without reparenting them yields false. The time is checked
// between rounds of about 100 ms, so a limit of 250 ms can run to about 300, and a limit of 0
// never maps the window.
bool XProbe::windowManagerFrames(int timeoutMs) {
    if (!m_display)
        return false;
    Display* d = dpy(m_display);
    const Window root = XDefaultRootWindow(d);
    const Window window = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    bool framed = false;
    QElapsedTimer clock;
    clock.start();
    while (!framed && clock.elapsed() < timeoutMs) {
        XMapWindow(d, window);
        for (int i = 0; i < 10 && !framed; ++i) {
            QThread::msleep(10);
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            // The query waits for a reply, which also sends the map request still sitting in
            // Xlib's buffer.
            if (XQueryTree(d, window, &rootReturn, &parent, &children, &count)) {
                framed = parent != root;
                if (children)
                    XFree(children);
            }
        }
    }
    XDestroyWindow(d, window);
    // Pushes the destroy request out now instead of leaving it buffered until the next call.
    XSync(d, False);
    return framed;
}

bool XProbe::addPanel(Qt::Edge edge, int thickness) {
    if (!m_display)
        return false;
    Display* d = dpy(m_display);
    const int screen = XDefaultScreen(d);
    const int width = XDisplayWidth(d, screen);
    const int height = XDisplayHeight(d, screen);
    // left, right, top, bottom, then the start and end of each band along its edge.
    long strut[12] = {};
    QRect band;
    switch (edge) {
    case Qt::LeftEdge:
        band = QRect(0, 0, thickness, height);
        strut[0] = thickness;
        strut[5] = height - 1;
        break;
    case Qt::RightEdge:
        band = QRect(width - thickness, 0, thickness, height);
        strut[1] = thickness;
        strut[7] = height - 1;
        break;
    case Qt::TopEdge:
        band = QRect(0, 0, width, thickness);
        strut[2] = thickness;
        strut[9] = width - 1;
        break;
    case Qt::BottomEdge:
        band = QRect(0, height - thickness, width, thickness);
        strut[3] = thickness;
        strut[11] = width - 1;
        break;
    }
    const Window panel = XCreateSimpleWindow(d, XDefaultRootWindow(d), band.x(), band.y(),
                                             static_cast<unsigned>(band.width()),
                                             static_cast<unsigned>(band.height()), 0, 0, 0x404040);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // The type and struts are set before the first map request, so the manager can read them when
    // it takes the window. Format 32 means an array of long to Xlib, even where long has 64 bits.
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property holds just the four widths, which are the first four entries of the same
    // array.
    XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 4);
    XSizeHints hints{};
    // Marks place and size as the user's choice, which managers tend to respect over their own
    // placement.
    hints.flags = USPosition | USSize;
    hints.x = band.x();
    hints.y = band.y();
    hints.width = band.width();
    hints.height = band.height();
    XSetWMNormalHints(d, panel, &hints);
    // The window manager maps it; a busy one may drop the first request, so ask again every
    // 100 ms, as for the window that tells it is ready.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        XMapWindow(d, panel);
        XSync(d, False);
        for (int i = 0; i < 10; ++i) {
            XWindowAttributes attributes{};
            // IsViewable needs every ancestor mapped as well, so a panel inside a frame not yet
            // shown does not count.
            if (XGetWindowAttributes(d, panel, &attributes) && attributes.map_state == IsViewable)
                return true;
            QThread::msleep(10);
        }
    }
    return false;
}

QRect XProbe::workArea() const {
    if (!m_display)
        return {};
    Display* d = dpy(m_display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QRect area;
    // Reads four 32-bit units from the start: x, y, width and height of the first desktop. A
    // missing property or one of another type still returns Success but with no items, hence the
    // checks on format and count.
    if (XGetWindowProperty(d, XDefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        const auto* v = reinterpret_cast<const long*>(data);
        area = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }
    if (data)
        XFree(data);
    return area;
}

} // namespace tavrena::test
