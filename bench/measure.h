#pragma once
// CPU time and resident memory of a process, and CPU time of one of this process's threads,
// read from /proc.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <unistd.h>
#include <utility>

namespace tavrena::bench {

struct Usage {
    double cpuSeconds = 0;
    double rssMb = 0;
};

inline Usage usageOf(qint64 pid) {
    Usage u;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // utime and stime, fields 14 and 15 of the file, are 11 and 12 after the name.
        u.cpuSeconds = (f.value(11).toDouble() + f.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                u.rssMb = l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return u;
}

// CPU time in seconds of this process's thread named `name`, from the scheduler's own
// nanosecond account (finer than the clock ticks of usageOf); -1 when there is none.
inline double threadCpuSeconds(const QByteArray& name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        return stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return -1;
}

// The CPU share of one core taken by this process's thread named `name` from start() to
// percent(): start() waits up to a second for a new thread to name itself. -1 when the
// thread was not found.
class ThreadShare {
public:
    explicit ThreadShare(QByteArray name) : m_name(std::move(name)) {}
    void start() {
        m_before = threadCpuSeconds(m_name);
        for (int tries = 0; m_before < 0 && tries < 1000; ++tries) {
            ::usleep(1000);
            m_before = threadCpuSeconds(m_name);
        }
        m_clock.start();
    }
    double percent() const {
        const double after = threadCpuSeconds(m_name);
        if (m_before < 0 || after < 0)
            return -1;
        return 100.0 * (after - m_before) / (double(m_clock.elapsed()) / 1000.0);
    }

private:
    QByteArray m_name;
    double m_before = -1;
    QElapsedTimer m_clock;
};

} // namespace tavrena::bench
