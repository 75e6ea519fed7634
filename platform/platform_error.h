#pragma once
// The error a platform component raises when the system refuses it (a serial device that
// cannot be opened). It carries the text for the user as a QString, so no character is lost
// on the way to a dialog. And the system's words for an error it reported: the tail that
// names a socket error, and on Windows the text of any error code.
//
// Limits: the texts are the system's, in the language it speaks to this user; nothing here
// translates or shortens them.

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

#ifdef _WIN32
// The system's own text for the Windows error `code` (GetLastError), on one line without the
// line break it ends in; "error <code>" when the system has no text for it.
QString windowsErrorText(unsigned long code);
#endif

} // namespace tavrena
