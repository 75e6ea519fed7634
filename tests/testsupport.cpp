/*
 * Answers a message box from a timer while the code that opened it is blocked, builds fixed-width
 * records, and pumps events for a time or until a condition holds. The answerer must exist before
 * the call that opens the box. Its findings are shared with the timer's callback, so they outlive
 * either one.
 */
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace tavrena::test {

DialogAnswerer::DialogAnswerer(QString buttonText, int timeoutMs)
    : m_seen(std::make_shared<DialogSeen>()) {
    auto* poll = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    auto seen = m_seen;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, seen, buttonText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (deadline->hasExpired())
                poll->deleteLater();
            return;
        }
        // Stopped before the click, whose handlers may run an event loop and so fire this timer
        // again.
        poll->stop();
        poll->deleteLater();
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            QString t = b->text();
            t.remove(u'&');
            seen->buttons << t;
            if (t == buttonText)
                target = b;
        }
        if (target)
            target->click();
        else
            box->reject();
    });
    poll->start(5);
}

// Time is padded or cut to 9 bytes and flags to 7, making 23 in all: flags "A" become "A------".
QByteArray makeRecord(char lane, bool alert, const QByteArray& time, const QByteArray& flags,
                      char id) {
    QByteArray r;
    r.append(lane).append('P').append(alert ? 'O' : 'L').append('_');
    r.append(time.leftJustified(9, '0', true));
    r.append(flags.leftJustified(7, '-', true));
    r.append("xx");
    r.append(id);
    return r;
}

void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool spinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again, so a condition met during the last pass counts even past the deadline.
    return done();
}

} // namespace tavrena::test
