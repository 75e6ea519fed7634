#pragma once
// The error a platform component raises when the system refuses it (a serial device that
// cannot be opened). It carries the text for the user as a QString, so no character is lost
// on the way to a dialog. And the tail that names a socket error the system reported.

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

// " [" code "]: " description, the tail of every socket error text, in the system's words.
QString socketErrorSuffix(int code);

} // namespace tavrena
