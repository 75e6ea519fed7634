// The X harness the end-to-end suites stand on: a client that maps its window at once gets
// it shown, and sessions started together each get a server and a window manager of their
// own.

#include "testsupport/testsupport.h"
#include "testsupport/x_session.h"

#include <QApplication>
#include <QTest>
#include <QThread>
#include <latch>
#include <memory>
#include <set>
#include <vector>

using namespace tavrena::test;
using namespace Qt::StringLiterals;

class TstXSession : public QObject {
    Q_OBJECT
private slots:
    void windowMappedAtOnceAfterStartIsShown();
    void sessionsStartedTogetherEachHaveTheirOwnServer();
};

void TstXSession::windowMappedAtOnceAfterStartIsShown() {
    // A client that maps its window the moment the session has started (a bare X11 board in
    // the benchmarks) must still get it shown: a window manager that has just announced
    // itself may not yet handle requests to map. Each try has a fresh server, since the
    // moment only comes once per server.
    for (int i = 0; i < 8; ++i) {
        XSession x;
        QString why;
        QVERIFY2(x.start(&why), qPrintable(why));
        auto logo = x.launch(u"xlogo"_s);
        QVERIFY2(x.waitForWindow(u"xlogo"_s, 3000), qPrintable(u"try %1"_s.arg(i + 1)));
        logo->kill();
        logo->waitForFinished(3000);
    }
}

void TstXSession::sessionsStartedTogetherEachHaveTheirOwnServer() {
    // Tests run side by side (CTest runs two at once), each starting X sessions. Sessions
    // started at the same moment must each get a server of their own (one that owned another
    // session's server would lose it when that session ends), and each session's window
    // manager must come up on a busy machine. A session's server dies with the thread that
    // started it, so each thread holds its session until all have started.
    constexpr int kRounds = 3;
    constexpr int kSessions = 4;
    for (int round = 0; round < kRounds; ++round) {
        struct Result {
            bool started = false;
            QString why;
            QString display;
            bool answers = false;
        };
        std::vector<Result> results(kSessions);
        std::latch allStarted(kSessions);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < kSessions; ++i) {
            threads.emplace_back(QThread::create([&results, &allStarted, i] {
                XSession x;
                Result& r = results[size_t(i)];
                r.started = x.start(&r.why);
                r.display = x.display();
                allStarted.arrive_and_wait();
                int rc = -1;
                x.run(u"xdpyinfo"_s, {}, &rc);
                r.answers = rc == 0;
                // Nobody ends a session before all have looked at theirs.
                QThread::msleep(300);
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            QVERIFY(t->wait(60000));
        std::set<QString> displays;
        for (const Result& r : results) {
            QVERIFY2(r.started, qPrintable(u"round %1: %2"_s.arg(round + 1).arg(r.why)));
            QVERIFY2(r.answers, qPrintable(r.display));
            displays.insert(r.display);
        }
        QCOMPARE(int(displays.size()), kSessions);
    }
}

TAVRENA_TEST_MAIN(TstXSession, noChild)
#include "tst_xsession.moc"
