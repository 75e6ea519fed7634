/*
 * Starts the program under test in an X session, finds its window by title and passes clicks and
 * keys to it. launch first ends what an earlier launch left, so one object drives one program at a
 * time. The input methods act on the window that launch found, so they need a launch that
 * succeeded.
 */
#include "testsupport/program_in_x.h"

#include "testsupport/promised.h"
#include "testsupport/x_session.h"

#include <QTest>

namespace tavrena::test {

QString ProgramInX::title() {
    return QStringLiteral("Tavrena verze 1.03");
}

QString ProgramInX::binary() {
    return qEnvironmentVariable("TAVRENA_BINARY");
}

bool ProgramInX::launch(const QStringList& args, const QStringList& extraEnv) {
    // An old window bears the same title and could be found in place of the new one.
    end();
    m_process = m_x.launch(binary(), args, extraEnv);
    m_window = m_x.waitForWindow(title());
    return m_window != 0;
}

bool ProgramInX::start(const QStringList& args, const QStringList& extraEnv) {
    if (!launch(args, extraEnv))
        return false;
    // Placed and drawn: the window has stayed where it is for a few looks.
    QPoint origin = m_x.clientOrigin(m_window);
    // Looks every 100 ms. The third look is the first that can end the wait, after about 300 ms; a
    // window that keeps moving is accepted after about 5 s.
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(100);
        const QPoint now = m_x.clientOrigin(m_window);
        if (now == origin && i >= 2)
            break;
        origin = now;
    }
    m_x.activate(m_window);
    return true;
}

void ProgramInX::click(QPoint clientPos) const {
    m_x.click(m_window, clientPos);
}

void ProgramInX::typePort(const QString& text) const {
    // In the box's text, left of its arrow.
    click(QPoint(promised::ComboBox_port.x() + 15, promised::ComboBox_port.center().y()));
    // Selects the old text, so that typing replaces it.
    m_x.key(QStringLiteral("ctrl+a"));
    m_x.typeText(text);
}

int ProgramInX::waitForEnd(int timeoutMs) {
    if (!m_process || !m_process->waitForFinished(timeoutMs))
        return -1;
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

bool ProgramInX::terminate() {
    if (!m_process)
        return false;
    m_process->terminate();
    return m_process->waitForFinished(3000);
}

void ProgramInX::end() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    // Clearing both lets end be called again without harm, as launch and the destructor do.
    m_process.reset();
    m_window = 0;
}

} // namespace tavrena::test
