// What every system does with a request from outside to end the program; how the request
// comes is each system's own (termination_posix.cpp, termination_win32.cpp).

#include "window/end_program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace tavrena {

namespace {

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

} // namespace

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

} // namespace tavrena
