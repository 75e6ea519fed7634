#include "platform/platform_error.h"

#include "platform/udp_socket.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrena {

QString socketErrorSuffix(int code) {
    QString description = udp::socketErrorDescription(code);
    // Some platforms end their descriptions in a line break; never cut letters.
    while (description.endsWith(u'\n') || description.endsWith(u'\r'))
        description.chop(1);
    return QStringLiteral(" [%1]: %2").arg(code).arg(description);
}

#ifdef _WIN32
QString windowsErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // Language 0: the thread's, then the user's, then the system's, as Windows picks it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString description;
    if (length > 0 && text)
        description = QString::fromWCharArray(text, int(length)).simplified();
    if (text)
        ::LocalFree(text);
    return description.isEmpty() ? QStringLiteral("error %1").arg(code) : description;
}
#endif

} // namespace tavrena
