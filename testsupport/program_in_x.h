#pragma once
// The real program in a private X session, as the end-to-end suites drive it: started from
// TAVRENA_BINARY with the arguments and environment a test asks for, its window found by the
// title it opens with, and killed if it still runs when the fixture goes, so that a test that
// failed half-way leaves no window behind for the next one to find.

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace tavrena::test {

class XSession;

class ProgramInX {
public:
    // The title the program's window opens with.
    static QString title();
    // The program under test.
    static QString binary();

    explicit ProgramInX(const XSession& x) : m_x(x) {}
    ~ProgramInX() { end(); }
    ProgramInX(const ProgramInX&) = delete;
    ProgramInX& operator=(const ProgramInX&) = delete;

    // Starts the program and waits up to 10 s for its window; false when none came.
    bool launch(const QStringList& args = {}, const QStringList& extraEnv = {});
    // As launch, then waits until the window manager has placed the window and it has drawn
    // itself, and activates it: ready for a person's clicks and keys.
    bool start(const QStringList& args = {}, const QStringList& extraEnv = {});

    quint64 window() const { return m_window; }
    QProcess& process() const { return *m_process; }

    // A click at a point of the window's client area.
    void click(QPoint clientPos) const;
    // Types `text` into the port box over what it holds.
    void typePort(const QString& text) const;

    // Waits up to `timeoutMs` for the program to end: its exit code, or -1 when it still
    // runs or did not end normally.
    int waitForEnd(int timeoutMs);
    // Asks the program to end (a termination request) and waits up to 3 s: true when it did.
    bool terminate();
    // Kills the program if it still runs.
    void end();

private:
    const XSession& m_x;
    std::unique_ptr<QProcess> m_process;
    quint64 m_window = 0;
};

} // namespace tavrena::test
