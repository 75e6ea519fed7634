#pragma once
// A direct connection to an X server for reading what it shows, faster than xwd: screen
// areas through shared memory (plain XGetImage where that is missing), whether the pointer
// is hidden, and whether the window manager frames new windows yet.

#include <QByteArray>
#include <QRect>
#include <QString>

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

private:
    void dropShm();

    void* m_display = nullptr; // Display*
    void* m_image = nullptr;   // XImage* in shared memory, for m_shmSize
    void* m_shmInfo = nullptr; // XShmSegmentInfo*
    QSize m_shmSize;
    bool m_useShm = false;
};

} // namespace tavrena::test
