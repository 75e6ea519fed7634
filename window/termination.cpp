#include "window/termination.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena {

namespace {
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe, read by the event loop.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
}

// Answers every open dialog but `window` as Return would: a message box through its default
// button (its accepting one when it has none), any other dialog as accepted. The dialog's
// own loop then returns and the handler that opened it goes on as after that answer.
void answerDialogs(const QWidget& window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            QAbstractButton* answer = box->defaultButton();
            for (QAbstractButton* b : box->buttons())
                if (!answer && box->buttonRole(b) == QMessageBox::AcceptRole)
                    answer = b;
            if (answer)
                answer->click();
            else
                box->done(QDialog::Accepted);
        } else if (auto* dialog = qobject_cast<QDialog*>(top)) {
            dialog->done(QDialog::Accepted);
        }
    }
}

// Until the window has closed: dialogs answered, then one close request (the window may
// take a quit interval to let its link go); then the whole program ends with 0.
void endProgram(QWidget& window) {
    static bool ending = false;
    if (ending)
        return;
    ending = true;
    auto closeRequested = std::make_shared<bool>(false);
    auto* step = new QTimer(&window);
    step->setInterval(10);
    const auto once = [&window, closeRequested] {
        answerDialogs(window);
        if (!window.isVisible()) {
            QCoreApplication::exit(0);
            return;
        }
        if (!*closeRequested) {
            *closeRequested = true;
            window.close();
        }
    };
    QObject::connect(step, &QTimer::timeout, &window, once);
    step->start();
    // After this slot has returned, so that a dialog's loop left by the answer unwinds
    // first.
    QTimer::singleShot(0, &window, once);
}
} // namespace

bool catchTerminationSignals() {
    static const bool caught = [] {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
            return false;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
               ::sigaction(SIGINT, &action, nullptr) == 0 &&
               ::sigaction(SIGHUP, &action, nullptr) == 0 &&
               ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
    }();
    return caught;
}

bool closeOnTermination(QWidget& window) {
    if (!catchTerminationSignals())
        return false;
    // A request kept from the start is a byte already waiting: the notifier reports it as soon
    // as the event loop runs.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        endProgram(window);
    });
    return true;
}

} // namespace tavrena
