// Children tied to the test on Windows: each joins a job that the system ends, with every
// process in it, when the test's last handle to it closes, which is when the test ends. A
// program takes a request to end (WM_CLOSE) once it shows a window.

#include "testsupport/testsupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <windows.h>

namespace tavrena::test {

namespace {

HANDLE testJob() {
    static const HANDLE job = [] {
        const HANDLE j = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (j)
            ::SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

} // namespace

void tieToTest(QProcess& process) {
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        const HANDLE child =
            ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
        if (child && testJob())
            ::AssignProcessToJobObject(testJob(), child);
        if (child)
            ::CloseHandle(child);
    });
}

bool waitUntilCatching(qint64 pid, int /*signal*/, int timeoutMs) {
    struct Search {
        DWORD pid;
        bool found = false;
    };
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        Search search{DWORD(pid)};
        ::EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                s->found = owner == s->pid && ::IsWindowVisible(window);
                return !s->found;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

} // namespace tavrena::test
