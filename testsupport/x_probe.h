#pragma once
// A direct connection to an X server for reading what it shows, faster than xwd: screen
// areas through shared memory (plain XGetImage where that is missing), whether the pointer
// is hidden, and whether the window manager frames new windows yet. It can also put up a
// panel, as a desktop's task bar or dock takes a band of the screen from other windows.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <Qt>

namespace tavrena::test {

class XProbe {
public:
    explicit XProbe(const QString& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const { return m_display != nullptr; }
    // The pixels of `rect` of the default screen's root, as the server holds them.
    bool grab(const QRect& rect, QByteArray& pixels);
    // True when the pointer's present image has no visible pixel.
    bool pointerHidden() const;
    // Whether a window manager takes a window mapped now and frames it, within `timeoutMs`.
    // The map is asked again every 100 ms: a manager still starting may drop the request.
    bool windowManagerFrames(int timeoutMs);
    // A panel `thickness` pixels wide along `edge` of the default screen, kept while this
    // connection lives: a dock window whose strut (_NET_WM_STRUT_PARTIAL) reserves its band.
    // False when the window manager has not mapped it within 10 s.
    bool addPanel(Qt::Edge edge, int thickness);
    // The work area the window manager announces (_NET_WORKAREA of the first desktop): the
    // screen less the panels; empty while none is announced.
    QRect workArea() const;

private:
    void dropShm();

    void* m_display = nullptr; // Display*
    void* m_image = nullptr;   // XImage* in shared memory, for m_shmSize
    void* m_shmInfo = nullptr; // XShmSegmentInfo*
    QSize m_shmSize;
    bool m_useShm = false;
};

} // namespace tavrena::test
