// Children tied to the test on Windows: each joins a job that the system ends, with every
// process in it, when the test's last handle to it closes, which is when the test ends.

#include "testsupport/testsupport.h"

#include <QProcess>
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

} // namespace tavrena::test
