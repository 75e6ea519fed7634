#pragma once
// What every benchmark here measures the same way: percentiles of samples, CPU time of this
// process, of another process and its children, and of one of this process's threads (read
// from /proc), and a budget: a ratio to a floor measured in the same run over several
// windows, judged on all of them together or on their median.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrena::bench {

// The `p` quantile (0 to 1) of `samples` by nearest rank: the smallest sample with at least
// that share of the samples at or below it. -1 when there are none.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<size_t>(std::ceil(p * double(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

// The sum of `values`: over windows of one length, the ratio of two programs' sums is the
// ratio of their CPU time over all the windows.
inline double sum(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

inline double median(std::vector<double> samples) {
    return percentile(std::move(samples), 0.5);
}

// "median / p99 / max ms" of latencies.
inline QString latencyText(const std::vector<double>& ms) {
    return QStringLiteral("%1 / %2 / %3 ms")
        .arg(percentile(ms, 0.5), 0, 'f', 1)
        .arg(percentile(ms, 0.99), 0, 'f', 1)
        .arg(percentile(ms, 1), 0, 'f', 1);
}

// CPU time of this whole process so far, in seconds.
inline double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

// CPU time in seconds of the threads of process `pid` alive now, from the scheduler's
// nanosecond account: finer than usageOf's clock ticks for a process whose threads stay.
inline double liveThreadsCpuSeconds(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    double seconds = 0;
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            seconds += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

// The load average over the last minute, as /proc/loadavg gives it; -1 where there is none.
inline double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double load = file.readAll().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}

// "load 2.31" for a window that began at `from` and ended at `to`, as "load 2.31-2.75" when
// it moved.
inline QString loadText(double from, double to) {
    if (from < 0 || to < 0)
        return QStringLiteral("load unknown");
    if (QString::number(from, 'f', 2) == QString::number(to, 'f', 2))
        return QStringLiteral("load %1").arg(from, 0, 'f', 2);
    return QStringLiteral("load %1-%2").arg(from, 0, 'f', 2).arg(to, 0, 'f', 2);
}

// The times the threads of process `pid` alive now went to sleep and were woken (voluntary
// context switches), each thread under its name; those of the same name are added up.
inline QHash<QString, qint64> threadWakeUps(qint64 pid) {
    QHash<QString, qint64> wakeUps;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        qint64 count = 0;
        for (const QByteArray& l : status.readAll().split('\n')) {
            if (l.startsWith("Name:"))
                name = QString::fromUtf8(l.mid(5).trimmed());
            else if (l.startsWith("voluntary_ctxt_switches:"))
                count = l.mid(24).trimmed().toLongLong();
        }
        wakeUps[name] += count;
    }
    return wakeUps;
}

// What the threads of one process did over a window: CPU share of one core (the scheduler's
// nanosecond account) and wake-ups a second, in all and per thread name.
class ProcessWindow {
public:
    explicit ProcessWindow(qint64 pid) : m_pid(pid) {}
    void start() {
        m_cpu = liveThreadsCpuSeconds(m_pid);
        m_wakeUps = threadWakeUps(m_pid);
        m_load = loadAverage();
        m_clock.start();
    }
    void stop() {
        m_seconds = double(m_clock.nsecsElapsed()) / 1e9;
        m_cpuPercent = 100.0 * (liveThreadsCpuSeconds(m_pid) - m_cpu) / m_seconds;
        const QHash<QString, qint64> after = threadWakeUps(m_pid);
        m_perThread.clear();
        m_wakeUpsPerSecond = 0;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            const double rate = double(it.value() - m_wakeUps.value(it.key())) / m_seconds;
            m_perThread[it.key()] = rate;
            m_wakeUpsPerSecond += rate;
        }
        m_loadEnd = loadAverage();
    }
    double cpuPercent() const { return m_cpuPercent; }
    double wakeUpsPerSecond() const { return m_wakeUpsPerSecond; }
    // "main 100.2, QXcbEventQueue 3.1" by rate, the busiest first.
    QString perThreadText() const {
        QList<std::pair<double, QString>> rates;
        for (auto it = m_perThread.cbegin(); it != m_perThread.cend(); ++it)
            rates.append({it.value(), it.key()});
        std::sort(rates.begin(), rates.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        QStringList each;
        for (const auto& [rate, name] : rates)
            each << QStringLiteral("%1 %2").arg(name).arg(rate, 0, 'f', 1);
        return each.join(QStringLiteral(", "));
    }
    QString load() const { return loadText(m_load, m_loadEnd); }
    double loadAtStart() const { return m_load; }

private:
    qint64 m_pid;
    double m_cpu = 0;
    QHash<QString, qint64> m_wakeUps;
    QHash<QString, double> m_perThread;
    double m_load = -1, m_loadEnd = -1;
    QElapsedTimer m_clock;
    double m_seconds = 0, m_cpuPercent = 0, m_wakeUpsPerSecond = 0;
};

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

namespace tavrena::bench {

// CPU time in seconds of process `root` and of every process below it alive now, whose name
// (as /proc gives it) starts with `prefix`; the processes counted go to `pids`.
inline double treeCpuSeconds(qint64 root, const QByteArray& prefix, QList<qint64>* pids = nullptr) {
    QHash<qint64, qint64> parent;
    QHash<qint64, QByteArray> name;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        name[pid] = line.mid(open + 1, close - open - 1);
        parent[pid] = line.mid(close + 2).split(' ').value(1).toLongLong();
    }
    double seconds = 0;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        qint64 up = it.key();
        while (up > 1 && up != root)
            up = parent.value(up, 0);
        if (up == root && name.value(it.key()).startsWith(prefix)) {
            seconds += usageOf(it.key()).cpuSeconds;
            if (pids)
                pids->append(it.key());
        }
    }
    return seconds;
}

// The figure of each window (a ratio to a floor measured beside it, or a difference from one),
// with the load average at its start when `loads` gives it, for a budget row.
inline QString windowsText(const std::vector<double>& windows, const std::vector<double>& loads) {
    QStringList each;
    for (size_t i = 0; i < windows.size(); ++i)
        each << (i < loads.size() ? QStringLiteral("%1 (load %2)")
                                        .arg(windows[i], 0, 'f', 2)
                                        .arg(loads[i], 0, 'f', 1)
                                  : QString::number(windows[i], 'f', 2));
    return each.join(QStringLiteral(", "));
}

// A budget judged in one run on `judged`, a figure of all the windows together (`how` names
// it: "median", or "all windows" for a figure of the program's and its floor's samples of
// every window together), against `limit`; `windows` are each window's own figure, printed
// beside it. Printed as a table row that starts with "| budget: " so that bench/run.sh can
// gather every verdict; true when met. A budget without windows is not met.
inline bool budgetRow(const QString& what, const std::vector<double>& windows, double judged,
                      const char* how, double limit, const char* unit,
                      const std::vector<double>& loads = {}) {
    const bool met = !windows.empty() && judged <= limit;
    std::printf("| budget: %s | %s | %.2f%s (%s) | <= %.2f%s | %s |\n", qPrintable(what),
                qPrintable(windowsText(windows, loads)), judged, unit, how, limit, unit,
                met ? "PASS" : "MISS");
    std::fflush(stdout);
    return met;
}

// The same judged on the windows' median.
inline bool budgetRow(const QString& what, const std::vector<double>& windows, double limit,
                      const char* unit, const std::vector<double>& loads = {}) {
    return budgetRow(what, windows, median(windows), "median", limit, unit, loads);
}

// The header of the budget rows.
inline void budgetHeader() {
    std::printf("| budget | each window | judged | limit | verdict |\n|---|---|---|---|---|\n");
}

} // namespace tavrena::bench
