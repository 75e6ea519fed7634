#include "window/error_dialog.h"

#include "platform/platform_error.h"
#include "window/constants.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace tavrena {

QString errorDialogText(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    text += QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                           "Press Cancel to kill the program.");
    return text;
}

QString errorMessage(const std::exception& e) {
    if (const auto* platformError = dynamic_cast<const PlatformError*>(&e))
        return platformError->message();
    return QString::fromLocal8Bit(e.what());
}

namespace {

// The dialog wraps its text at spaces only, and cuts off a longer run of characters (a long
// device path) at its edge. A zero-width space after every 40th character of such a run
// lets it wrap there; shorter runs are left as they are.
QString wrappable(const QString& text) {
    constexpr int kLongestRun = 40;
    QString out;
    out.reserve(text.size() + text.size() / kLongestRun);
    int run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run == kLongestRun) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

} // namespace

void showErrorDialog(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                    wrappable(errorDialogText(message)), QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    if (box.exec() == QMessageBox::Ok)
        return;
    // The user chose to end the program: at once, with no close handler and no clean-up.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

void guarded(const std::function<void()>& handler) noexcept {
    try {
        try {
            handler();
        } catch (const std::exception& e) {
            showErrorDialog(errorMessage(e));
        } catch (...) {
            showErrorDialog(QString());
        }
    } catch (...) {
        // The dialog itself failed (out of memory, say): nothing more can be shown.
    }
}

} // namespace tavrena
