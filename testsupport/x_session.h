#pragma once
// A real X session for end-to-end tests: its own Xvfb on a free display with a window
// manager (so that Alt+F4 and the close box work as on a desktop), the real program started
// in it, and a user's hands through xdotool and eyes through xwd.

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tavrena::test {

class XProbe;

class XSession {
public:
    XSession();
    ~XSession();

    // The X screens the server is started with, each "WIDTHxHEIGHTxDEPTH"; one of
    // 1280x800x24 unless set before start().
    void setScreens(const QStringList& screens) { m_screens = screens; }
    bool start(QString* why = nullptr);
    qint64 serverPid() const { return m_xvfb.processId(); }
    QString display() const { return QStringLiteral(":%1").arg(m_display); }

    // Runs an X client to its end; returns its standard output.
    QByteArray run(const QString& program, const QStringList& args, int* exitCode = nullptr,
                   int timeoutMs = 10000) const;

    // Starts a program on this display, with extra "NAME=value" environment entries.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& args = {},
                                     const QStringList& extraEnv = {}) const;

    // The first visible window whose title is exactly `title`, waiting up to `timeoutMs`; 0
    // when none appeared.
    quint64 waitForWindow(const QString& title, int timeoutMs = 10000) const;
    bool windowExists(quint64 window) const;
    QString windowTitle(quint64 window) const;
    // Position of the window's client area on the screen.
    QPoint clientOrigin(quint64 window) const;

    void click(quint64 window, QPoint clientPos) const;
    void typeText(const QString& text) const;
    void key(const QString& keys) const; // e.g. "alt+F4", "Return", "ctrl+a"
    void activate(quint64 window) const;

    // The whole screen, or one window's own contents (dialogs are read this way: a root
    // dump of Xvfb shows them blank).
    QImage grab(quint64 window = 0) const;
    // Saves `image` for a person to look at (in the build's e2e-shots folder).
    void keep(const QImage& image, const QString& name) const;

private:
    int m_display = -1;
    QStringList m_screens{QStringLiteral("1280x800x24")};
    QProcess m_xvfb;
    QProcess m_wm;
    QTemporaryDir m_files;
    std::unique_ptr<XProbe> m_readyProbe; // the connection that found the manager ready
    QString wmOutput() const { return m_files.filePath(QStringLiteral("openbox.out")); }
};

// Pixels of `image` inside `rect` whose colour is within `tolerance` of `colour`.
int countColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40);

// The smallest rectangle holding every pixel of `area` that is not black.
QRect inkBox(const QImage& shot, const QRect& area);

} // namespace tavrena::test
