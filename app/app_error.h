#pragma once
// The error a handler raises for the event loop's error dialog.

#include <QString>
#include <stdexcept>

namespace tavrena {

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace tavrena
