#include "testsupport/x_probe.h"

#include <QElapsedTimer>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tavrena::test {

namespace {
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
    dropShm();
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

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

bool XProbe::grab(const QRect& rect, QByteArray& pixels) {
    if (!m_display || rect.isEmpty())
        return false;
    Display* d = dpy(m_display);
    const Window root = XDefaultRootWindow(d);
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
            m_useShm = false;
        } else {
            info->shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height),
                                 IPC_CREAT | 0600);
            info->shmaddr = image->data = static_cast<char*>(shmat(info->shmid, nullptr, 0));
            info->readOnly = False;
            XShmAttach(d, info);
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
    for (int i = 0; i < int(cursor->width) * int(cursor->height); ++i)
        if ((cursor->pixels[i] >> 24) & 0xFF)
            hidden = false;
    XFree(cursor);
    return hidden;
}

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
            if (XQueryTree(d, window, &rootReturn, &parent, &children, &count)) {
                framed = parent != root;
                if (children)
                    XFree(children);
            }
        }
    }
    XDestroyWindow(d, window);
    XSync(d, False);
    return framed;
}

} // namespace tavrena::test
