#pragma once
// The event loop's error dialog. Every handler is bound through `guarded`, so no exception
// crosses Qt's event machinery: an error that escapes a handler is shown here instead.
// OK goes on with the next event; any other answer ends the process at once with exit
// code 0, without the shutdown sequence.

#include <QString>
#include <exception>
#include <functional>

namespace tavrena {

// The dialog's text: the message, a full stop unless it is empty or already ends in one, an
// empty line and the two instructions, lines broken by CR LF.
QString errorDialogText(const QString& message);

// The message of an error as the dialog shows it.
QString errorMessage(const std::exception& e);

// Shows the dialog for `message`; returns only when the user chose OK. A run of more than
// 40 characters without a space (a long device path) gets a zero-width space after every
// 40th, so that the dialog wraps it instead of cutting it off.
void showErrorDialog(const QString& message);

// Runs `handler`; an exception that escapes it is reported by the error dialog.
void guarded(const std::function<void()>& handler) noexcept;

} // namespace tavrena
