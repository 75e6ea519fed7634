#pragma once
// The error a platform component raises when the system refuses it (a serial device that
// cannot be opened). It carries the text for the user as a QString, so no character is lost
// on the way to a dialog.

#include <QString>
#include <stdexcept>

namespace tavrena {

class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace tavrena
