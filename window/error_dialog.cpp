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

void showErrorDialog(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                    errorDialogText(message), QMessageBox::Ok | QMessageBox::Cancel);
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
