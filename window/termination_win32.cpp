// Termination on Windows. The requests that SIGTERM, SIGINT and SIGHUP stand for on Linux
// come here as: Ctrl+C, Ctrl+Break and the closing of the console the board was started
// from (a console control event, on a thread of the system's); WM_CLOSE to a window while a
// dialog is open ("taskkill" without /F, "End task"), which Qt would otherwise drop since
// the dialog blocks the window; and WM_ENDSESSION, the end of the user's session. Each ends
// the program as a close of the window does, answering an open dialog first. A WM_CLOSE
// without a dialog open is the window's own close (its close box), left to the window.

#include "window/end_program.h"
#include "window/termination.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <windows.h>

namespace tavrena {

namespace {

QPointer<QWidget> g_window;
// A request that came before the window could act on it.
std::atomic<bool> g_requested{false};

// On a thread of the system's.
BOOL WINAPI onConsoleEvent(DWORD type) {
    g_requested = true;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                if (g_window)
                    endProgram(*g_window);
            },
            Qt::QueuedConnection);
    // After a close, logoff or shutdown event the system ends the process as soon as this
    // returns (and at the latest after about five seconds): wait here for the window's
    // thread to let the link go and end the process itself.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::Sleep(10000);
    return TRUE;
}

class EndRequests : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG" || !g_window)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_CLOSE && QApplication::activeModalWidget()) {
            endProgram(*g_window);
            if (result) // none when the event loop asks, before the message is dispatched
                *result = 0;
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam && !m_sessionEnding) {
            // The process is ended once the session's end has been answered: close the
            // window first, within a few seconds, and let Qt answer after.
            m_sessionEnding = true;
            endProgram(*g_window);
            QDeadlineTimer deadline(4000);
            while (g_window && g_window->isVisible() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    }

private:
    bool m_sessionEnding = false;
};

} // namespace

bool catchTerminationSignals() {
    static const bool caught = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    return caught;
}

bool terminationRequested() {
    return g_requested;
}

bool closeOnTermination(QWidget& window) {
    g_window = &window;
    static EndRequests filter;
    qApp->installNativeEventFilter(&filter);
    if (g_requested) // kept from the start: acted on as soon as the event loop runs
        QTimer::singleShot(0, &window, [&window] { endProgram(window); });
    return catchTerminationSignals();
}

} // namespace tavrena
