// The web feed in a real browser: Chromium, headless, opens the board's page while the
// device simulator feeds the board over a pseudo-terminal, and the DevTools protocol reads
// the page's DOM: captions and colours as the board shows them, the red blink, a hidden
// lane, grey after silence, grey while the feed is lost and back by itself, the picture
// there as soon as the page has loaded, the page's options, digits that scale with the
// window, one lane inside the page at every size, a change that rewrites only its own
// characters, no timer polling while the feed is heard, and nothing loaded from anywhere but
// the board. Where a board of the test's own feeds the page, its pixels are read while the
// page keeps running: digits after digit-to-digit changes, one lane's box, colour back after
// the feed returns to a still board, a stream gone silent without closing, and the alert's
// red on a transparent page. The program itself, run from a start list and fed over UDP,
// shows the climbers, the winner and a false start on its page as on the board. Runs in a
// network namespace of its own (the LAN port); skipped where Chromium is not installed.

#include "core/board_picture.h"
#include "core/sim_scenarios.h"
#include "feed/feed_thread.h"
#include "testsupport/devtools_browser.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/unit1.h"

#include "window/tlabel.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <memory>
#include <vector>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

bool laneShows(const QJsonObject& page, const LanePicture& lane) {
    return page["text"_L1].toString() == lane.text &&
           page["color"_L1].toString() == cssRgb(lane.color) &&
           page["background"_L1].toString() == cssRgb(lane.background) &&
           page["visibility"_L1].toString() == (lane.visible ? u"visible"_s : u"hidden"_s);
}

bool pageShows(const QJsonObject& page, const Picture& p) {
    return laneShows(page["A"_L1].toObject(), p.a) && laneShows(page["B"_L1].toObject(), p.b) &&
           page["info"_L1]["text"_L1].toString() == p.info.text &&
           page["info"_L1]["color"_L1].toString() == cssRgb(p.info.color);
}

// A board of the test's own: the picture is what the test sets, served by a feed of its own,
// so that the page can be shown exact changes, or a board that stands still.
struct OwnBoard {
    BoardPicture picture;
    std::unique_ptr<FeedThread> feed;
    quint16 port = 0;
    // Serves the picture (again on the same port once it has had one).
    QString start() {
        feed = std::make_unique<FeedThread>(picture);
        const QString why = feed->listen(QHostAddress::LocalHost, port);
        port = feed->port();
        return why;
    }
    QString url(const QString& query = {}) const {
        return u"http://127.0.0.1:%1/%2"_s.arg(port).arg(query);
    }
};

// Lane A yellow and lane B lime on `background`, both shown, as a running board has them.
Picture lanesShowing(const QString& a, const QString& b, Rgb background = colour::black) {
    Picture p;
    p.a = {a, colour::yellow, background, true, {}};
    p.b = {b, colour::lime, background, true, {}};
    p.info = {u"ID: 1"_s, colour::silver};
    return p;
}

// The share of `box`'s pixels in `shot` that show `colour` (opaque, within a small distance).
double shareOf(const QImage& shot, const QRect& box, Rgb colour) {
    const QRect inside = box & shot.rect();
    if (inside.isEmpty())
        return 0;
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            count += qAlpha(c) >= 224 && qAbs(qRed(c) - qRed(colour)) +
                                                 qAbs(qGreen(c) - qGreen(colour)) +
                                                 qAbs(qBlue(c) - qBlue(colour)) <
                                             48;
        }
    return double(count) / (double(inside.width()) * inside.height());
}

// Two pictures of the same place, one as the page shows it and one of the same characters
// written as plain text, each on its background (black unless told): glyphs may stand a
// fraction of a pixel apart in the two, which smooths their edges differently, so ink (a
// quarter of the way from the background to full ink or more, in some channel) in one counts
// as different only when the other has none within a pixel of it.
struct InkCompared {
    qint64 inked = 0;  // ink pixels of the plain text
    qint64 differ = 0; // pixels inked in one and not near ink in the other
    qint64 area = 0;
    bool same() const { return inked * 50 > area && differ * 1000 < inked; }
    QString where() const {
        return u"%1 of %2 pixels differ, %3 inked"_s.arg(differ).arg(area).arg(inked);
    }
};

InkCompared compareInk(const QImage& shown, const QImage& plain, QRgb shownBackground = 0,
                       QRgb plainBackground = 0) {
    const auto inkAt = [&](const QImage& image, int x, int y) {
        if (!image.valid(x, y))
            return false;
        const QRgb c = image.pixel(x, y);
        const QRgb background = &image == &shown ? shownBackground : plainBackground;
        return std::max({qAbs(qRed(c) - qRed(background)), qAbs(qGreen(c) - qGreen(background)),
                         qAbs(qBlue(c) - qBlue(background))}) >= 64;
    };
    const auto inkNear = [&](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (inkAt(image, x + dx, y + dy))
                    return true;
        return false;
    };
    InkCompared r;
    r.area = qint64(plain.width()) * plain.height();
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            r.inked += inkAt(plain, x, y);
            r.differ += (inkAt(shown, x, y) && !inkNear(plain, x, y)) ||
                        (inkAt(plain, x, y) && !inkNear(shown, x, y));
        }
    return r;
}

// A TCP relay between the browser and a feed that can make the streams open now go silent
// without closing them, as a network that broke between the two does: nothing passes on
// them any more, either way, and neither end hears of it. New connections pass as before.
class SilencingRelay : public QObject {
public:
    explicit SilencingRelay(quint16 target) : m_target(target) {
        connect(&m_server, &QTcpServer::newConnection, this, &SilencingRelay::accept);
    }
    ~SilencingRelay() override {
        for (const auto& pair : m_pairs) {
            QObject::disconnect(pair->client, nullptr, this, nullptr);
            QObject::disconnect(pair->server, nullptr, this, nullptr);
        }
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    // Silences the open connections that have asked for the stream; returns how many.
    int silenceStreams() {
        int silenced = 0;
        for (const auto& pair : m_pairs)
            if (pair->stream && !pair->silent &&
                pair->client->state() == QAbstractSocket::ConnectedState) {
                pair->silent = true;
                ++silenced;
            }
        return silenced;
    }
    // How many connections have asked for the stream, silenced ones included.
    int streamsAsked() const {
        return int(std::count_if(m_pairs.begin(), m_pairs.end(),
                                 [](const auto& pair) { return pair->stream; }));
    }

private:
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* server = nullptr;
        bool stream = false;
        bool silent = false;
    };
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto pair = std::make_shared<Pair>();
            pair->client = client;
            pair->server = new QTcpSocket(this);
            m_pairs.push_back(pair);
            Pair* p = pair.get();
            const auto up = [p] {
                if (p->server->state() != QAbstractSocket::ConnectedState)
                    return; // kept in the client's buffer until the feed has answered
                const QByteArray data = p->client->readAll();
                if (p->silent)
                    return;
                p->stream = p->stream || data.contains("GET /events");
                p->server->write(data);
            };
            const auto down = [p] {
                const QByteArray data = p->server->readAll();
                if (!p->silent)
                    p->client->write(data);
            };
            connect(client, &QTcpSocket::readyRead, this, up);
            connect(p->server, &QTcpSocket::connected, this, up);
            connect(p->server, &QTcpSocket::readyRead, this, down);
            connect(client, &QTcpSocket::disconnected, this, [p] {
                if (!p->silent)
                    p->server->disconnectFromHost();
            });
            connect(p->server, &QTcpSocket::disconnected, this, [p] {
                if (!p->silent)
                    p->client->disconnectFromHost();
            });
            p->server->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }
    quint16 m_target;
    QTcpServer m_server;
    std::vector<std::shared_ptr<Pair>> m_pairs;
};

// The smallest rectangle round the pixels of `shot` within `box` that show `colour`.
QRect boundsOf(const QImage& shot, const QRect& box, Rgb colour) {
    QRect bounds;
    const QRect inside = box & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (shareOf(shot, QRect(x, y, 1, 1), colour) > 0)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The share of `box`'s pixels that are dark and opaque: an outline's rim, where the page
// itself has nothing dark.
double darkShare(const QImage& shot, const QRect& box) {
    const QRect inside = box & shot.rect();
    if (inside.isEmpty())
        return 0;
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            count += qAlpha(c) >= 190 && std::max({qRed(c), qGreen(c), qBlue(c)}) < 64;
        }
    return double(count) / (double(inside.width()) * inside.height());
}

// The mean brightness (0 to 255) of `box` in `shot`.
double brightness(const QImage& shot, const QRect& box) {
    const QRect inside = box & shot.rect();
    double sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            sum += qGray(shot.pixel(x, y));
    return inside.isEmpty() ? 0 : sum / (double(inside.width()) * inside.height());
}

// The colour most of `image`'s pixels have.
QRgb commonest(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    return counts.isEmpty() ? 0 : std::max_element(counts.begin(), counts.end()).key();
}

// `text` as a string literal of a script.
QString jsString(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QString rectText(const QRect& r) {
    return u"%1 x %2 at (%3, %4)"_s.arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Where the screenshots the docs show are kept.
QString shotPath(const QString& name) {
    QDir().mkpath(u"e2e-shots"_s);
    return u"e2e-shots/"_s + name;
}

} // namespace

class TstBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsTheBoardAndLoadsOnlyFromIt();
    void redBlink();
    void hiddenLane();
    void changeTouchesOnlyItsCharacters();
    void noTimerRunsWhileTheFeedIsHeard();
    void lostFeedTurnsGrey();
    void greyAfterSilence();
    void everyLoadOpensWithThePicture();
    void digitsScaleWithTheWindow();
    void digitsLookAsText_data();
    void digitsLookAsText();
    void oneLaneInsideThePage_data();
    void oneLaneInsideThePage();
    void transparentOneLane();
    void delay_data();
    void delay();
    void runningDigitsLookAsText_data();
    void runningDigitsLookAsText();
    void oneLaneBoxIsTheSameForBoth_data();
    void oneLaneBoxIsTheSameForBoth();
    void coloursBackAsSoonAsTheFeedIs();
    void silentStreamIsReopened();
    void alertRedOnATransparentPage_data();
    void alertRedOnATransparentPage();
    void oneLaneCentred_data();
    void oneLaneCentred();
    void lowerThird_data();
    void lowerThird();
    void outlineRimsTheInk_data();
    void outlineRimsTheInk();
    void chromaKeyBackground_data();
    void chromaKeyBackground();
    void switchLineHidden();
    void testPageOverAStillPicture_data();
    void testPageOverAStillPicture();
    void filePageWaitsForItsBoard();
    void eventOnThePage_data();
    void eventOnThePage();

private:
    void startSim(const QString& scenario);
    QString pageUrl(const QString& query = {}) const {
        return u"http://127.0.0.1:%1/%2"_s.arg(m_feed->port()).arg(query);
    }
    // Opens `url` in a browser window of that size, its fonts loaded; the
    // window's own size comes back when the returned guard goes.
    [[nodiscard]] auto openUrlAt(const QString& url, int width, int height) {
        openSized(url, width, height);
        return qScopeGuard([this] { m_browser->call(u"Emulation.clearDeviceMetricsOverride"_s); });
    }
    void openSized(const QString& url, int width, int height) {
        m_browser->call(u"Emulation.setDeviceMetricsOverride"_s, {{u"width"_s, width},
                                                                  {u"height"_s, height},
                                                                  {u"deviceScaleFactor"_s, 1},
                                                                  {u"mobile"_s, false}});
        m_browser->navigate(url);
        m_browser->eval(u"document.fonts.ready.then(() => true)"_s);
        spin(300);
    }
    // The browser puts pages on nothing, as an overlay's source does, until the guard goes.
    [[nodiscard]] auto onNothing() {
        putOnNothing(true);
        return qScopeGuard([this] { putOnNothing(false); });
    }
    void putOnNothing(bool nothing) {
        if (nothing)
            m_browser->call(
                u"Emulation.setDefaultBackgroundColorOverride"_s,
                {{u"color"_s, QJsonObject{{u"r"_s, 0}, {u"g"_s, 0}, {u"b"_s, 0}, {u"a"_s, 0}}}});
        else
            m_browser->call(u"Emulation.setDefaultBackgroundColorOverride"_s);
    }
    // Whether the page has an element `id`.
    bool has(const QString& id) {
        return m_browser->eval(u"!!document.getElementById('%1')"_s.arg(id)).toBool();
    }
    // The board's page with `query`, as openUrlAt.
    [[nodiscard]] auto openPageAt(const QString& query, int width, int height) {
        return openUrlAt(pageUrl(query), width, height);
    }
    // The page as the browser shows it now (ARGB32 keeps what is transparent).
    QImage screenshot(QImage::Format format = QImage::Format_RGB32) {
        const QJsonObject shot =
            m_browser->call(u"Page.captureScreenshot"_s, {{u"format"_s, u"png"_s}});
        const QByteArray png =
            QByteArray::fromBase64(shot["result"_L1]["data"_L1].toString().toLatin1());
        return QImage::fromData(png, "PNG").convertToFormat(format);
    }
    // Where the element `id` stands on the page, in whole pixels.
    QRect boxOf(const QString& id) { return boxAt(u'#' + id); }
    // Where the first element `selector` picks stands on the page, in whole pixels.
    QRect boxAt(const QString& selector) {
        const QJsonObject r =
            m_browser
                ->eval(u"(() => { const r = document.querySelector('%1')"
                       ".getBoundingClientRect(); return { x: r.left, "
                       "y: r.top, w: r.width, h: r.height }; })()"_s.arg(selector))
                .toObject();
        return QRectF(r["x"_L1].toDouble(), r["y"_L1].toDouble(), r["w"_L1].toDouble(),
                      r["h"_L1].toDouble())
            .toAlignedRect();
    }

    // The pixel tests' preamble: a board of the test's own serving `first`, its page with
    // `query` open at a size (on nothing, as an overlay's source puts it, when `bare`) until
    // the fixture goes, and what the viewer sees of it. Opened again, the same board's page
    // comes at the new query and size.
    struct OwnPage {
        TstBrowser& test;
        OwnBoard board;
        QRect rect; // the page, in its own pixels
        bool sized = false;
        bool bare = false;
        explicit OwnPage(TstBrowser& t) : test(t) {}
        ~OwnPage() { close(); }
        QString open(const Picture& first, const QString& query, int width, int height,
                     bool onNothing = false) {
            close();
            if (!board.feed) {
                board.picture.show(first);
                if (QString why = board.start(); !why.isEmpty())
                    return why;
            }
            bare = onNothing;
            test.putOnNothing(bare);
            sized = true;
            test.openSized(board.url(query), width, height);
            rect = QRect(0, 0, width, height);
            return {};
        }
        // The browser's own size and background back.
        void close() {
            if (std::exchange(bare, false))
                test.putOnNothing(false);
            if (std::exchange(sized, false))
                test.m_browser->call(u"Emulation.clearDeviceMetricsOverride"_s);
        }
        QImage shot(QImage::Format format = QImage::Format_RGB32) {
            return test.screenshot(format);
        }
        QRect box(const QString& id) { return test.boxOf(id); }
    };

    std::unique_ptr<TForm1> m_form;
    RecordingTone m_tone;
    std::unique_ptr<FeedThread> m_feed;
    std::unique_ptr<QProcess> m_sim;
    std::unique_ptr<Browser> m_browser;
};

void TstBrowser::initTestCase() {
    m_form = std::make_unique<TForm1>();
    m_form->setTone(&m_tone);
    m_form->show();
    m_feed = std::make_unique<FeedThread>(m_form->picture());
    QCOMPARE(m_feed->listen(QHostAddress::LocalHost, 0), QString());
    startSim(u"false-start"_s);
    m_browser = std::make_unique<Browser>();
    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        QSKIP("chromium is not installed (tools/install-deps.sh installs it)");
    const QString why = m_browser->start(pageUrl());
    QVERIFY2(why.isEmpty(), qPrintable(why));
    m_browser->call(u"Network.enable"_s);
    m_browser->call(u"Page.enable"_s);
}

void TstBrowser::cleanupTestCase() {
    m_browser.reset();
    if (m_sim) {
        m_sim->kill();
        m_sim->waitForFinished(3000);
    }
    m_feed.reset();
    m_form.reset();
}

void TstBrowser::startSim(const QString& scenario) {
    m_sim = std::make_unique<QProcess>();
    tieToTest(*m_sim);
    const QString sim = QCoreApplication::applicationDirPath() + u"/../sim/tavrena-sim"_s;
    m_sim->start(sim, {u"--pty"_s, scenario, u"--rate"_s, u"50"_s});
    QVERIFY(m_sim->waitForStarted(5000));
    const QByteArray line = waitForLine(*m_sim, 5000).trimmed();
    QVERIFY(!line.isEmpty());
    const QString pty = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
    m_form->ComboBox_port->setEditText(pty);
    m_form->Button_connectClick(nullptr);
}

void TstBrowser::followsTheBoardAndLoadsOnlyFromIt() {
    m_browser->takeEvents();
    m_browser->call(u"Page.reload"_s);
    QVERIFY(spinUntil(
        [&] { return m_browser->eval(u"document.readyState"_s).toString() == u"complete"_s; },
        10000));
    // The page follows the board: every look at it finds a picture the board showed less than
    // a second before. The times run, so the page may be a few pictures behind the window
    // when it is read; a page that stood still or lagged would show one older than that.
    struct Shown {
        qint64 at;
        Picture picture;
    };
    QElapsedTimer clock;
    clock.start();
    std::vector<Shown> shown{{0, m_form->picture().current()}};
    const QMetaObject::Connection keep =
        connect(&m_form->picture(), &BoardPicture::changed, this, [&](const Picture& p) {
            shown.push_back({clock.elapsed(), p});
        });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(keep); });
    const auto shownSince = [&](const QJsonObject& page, qint64 since) {
        // The picture current at `since` counts too, as do all that came after it.
        auto it = std::find_if(shown.rbegin(), shown.rend(),
                               [&](const Shown& s) { return s.at <= since; });
        const auto first = it == shown.rend() ? shown.begin() : std::prev(it.base());
        return std::any_of(first, shown.end(),
                           [&](const Shown& s) { return pageShows(page, s.picture); });
    };
    QSet<QString> texts;
    QStringList late;
    for (int i = 0; i < 20; ++i) {
        spin(200);
        const qint64 asked = clock.elapsed();
        const QJsonObject page = m_browser->snapshot();
        texts.insert(page["A"_L1]["text"_L1].toString());
        if (!shownSince(page, asked - 1000))
            late << page["A"_L1]["text"_L1].toString() + u" / "_s +
                        page["B"_L1]["text"_L1].toString();
    }
    QVERIFY2(late.isEmpty(),
             qPrintable(u"not shown by the board in the last second: "_s + late.join(u", "_s)));
    QVERIFY2(texts.size() >= 2, qPrintable(QStringList(texts.values()).join(u' ')));
    // Everything the page asked for came from the board, the narrow font included.
    QStringList urls;
    for (const QJsonObject& e : m_browser->takeEvents())
        if (e["method"_L1].toString() == u"Network.requestWillBeSent"_s)
            urls << e["params"_L1]["request"_L1]["url"_L1].toString();
    QVERIFY(!urls.isEmpty());
    for (const QString& url : urls)
        QVERIFY2(url.startsWith(pageUrl()), qPrintable(url));
    QVERIFY(m_browser
                ->eval(u"document.fonts.ready.then(() => "
                       "document.fonts.check('bold 40px TavrenaNarrow'))"_s)
                .toBool());
    QVERIFY(urls.contains(pageUrl(u"font.ttf"_s)));
}

void TstBrowser::redBlink() {
    // The false start's lane turns red and black on the alert tick; the page shows both.
    QSet<QString> seenA;
    QSet<QString> seenB;
    const bool both = spinUntil(
        [&] {
            const QJsonObject page = m_browser->snapshot();
            seenA.insert(page["A"_L1]["background"_L1].toString());
            seenB.insert(page["B"_L1]["background"_L1].toString());
            const QSet<QString> blink{cssRgb(0xFF0000), cssRgb(0x000000)};
            return seenA.contains(blink) || seenB.contains(blink);
        },
        15000);
    QVERIFY2(both, qPrintable(QStringList(seenA.values()).join(u' ') + u" / "_s +
                              QStringList(seenB.values()).join(u' ')));
}

void TstBrowser::hiddenLane() {
    m_form->AstopkyEnableClick(nullptr);
    const auto restore = qScopeGuard([&] {
        if (!m_form->Label1->isVisible())
            m_form->AstopkyEnableClick(nullptr);
    });
    QVERIFY(spinUntil([&] { return !m_form->picture().current().a.visible; }, 1000));
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"hidden"_s; },
        3000));
    QCOMPARE(m_browser->snapshot()["B"_L1]["visibility"_L1].toString(), u"visible"_s);
    m_form->AstopkyEnableClick(nullptr);
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"visible"_s; },
        3000));
}

void TstBrowser::changeTouchesOnlyItsCharacters() {
    // While the times run, a new time keeps the lane's text nodes of every character that
    // stayed; its layout and paint stay inside the lane, and its digits are all one width.
    m_browser->navigate(pageUrl());
    const QJsonObject kept = m_browser
                                 ->eval(uR"(new Promise(resolve => {
        const el = document.getElementById("A");
        const nodes = () => { const all = [];
            const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
            while (walk.nextNode()) all.push(walk.currentNode);
            return all; };
        let before = el.textContent, beforeNodes = nodes();
        const observer = new MutationObserver(() => {
            const now = el.textContent;
            if (now === before) return;
            if (now.length !== before.length) {
                before = now; beforeNodes = nodes(); return;
            }
            observer.disconnect();
            const after = nodes();
            let same = 0, kept = 0;
            for (let i = 0; i < now.length; ++i) if (now[i] === before[i]) ++same;
            for (const n of after) if (beforeNodes.includes(n)) ++kept;
            resolve({ same: same, kept: kept, length: now.length });
        });
        observer.observe(el, { childList: true, characterData: true, subtree: true });
        setTimeout(() => resolve({}), 10000);
    }))"_s)
                                 .toObject();
    QVERIFY2(kept["length"_L1].toInt() > 0, "lane A's time did not run");
    QVERIFY2(kept["same"_L1].toInt() > 0, "no character stayed");
    // A running time's change is in its last digits (a character may have changed and back
    // again between two looks, so its node is new while it reads the same).
    const int nodes = kept["kept"_L1].toInt();
    QVERIFY2(nodes <= kept["same"_L1].toInt() && nodes * 2 >= kept["length"_L1].toInt(),
             QJsonDocument(kept).toJson(QJsonDocument::Compact).constData());
    const QJsonObject style =
        m_browser
            ->eval(u"(() => { const c = getComputedStyle(document.getElementById('A')); "
                   "return { contain: c.contain, digits: c.fontVariantNumeric }; })()"_s)
            .toObject();
    QCOMPARE(style["contain"_L1].toString(), u"strict"_s);
    QCOMPARE(style["digits"_L1].toString(), u"tabular-nums"_s);
}

void TstBrowser::noTimerRunsWhileTheFeedIsHeard() {
    // The page notices silence without polling for it: while the stream brings pictures and
    // heartbeats, its timers wake it once in the 2.5 s it waits for silence, not every moment.
    const QString id =
        m_browser
            ->call(u"Page.addScriptToEvaluateOnNewDocument"_s, {{u"source"_s, uR"((() => {
            window.timerWakes = 0;
            const counted = arm => function (callback, ...rest) {
                return arm.call(window, function () {
                    ++window.timerWakes;
                    if (typeof callback === "function") return callback.apply(this, arguments);
                }, ...rest);
            };
            window.setTimeout = counted(window.setTimeout);
            window.setInterval = counted(window.setInterval);
        })())"_s}})["result"_L1]["identifier"_L1]
            .toString();
    const auto remove = qScopeGuard([&] {
        m_browser->call(u"Page.removeScriptToEvaluateOnNewDocument"_s, {{u"identifier"_s, id}});
    });
    QVERIFY(!id.isEmpty());
    m_browser->navigate(pageUrl());
    spin(500);
    const int before = m_browser->eval(u"window.timerWakes"_s).toInt();
    spin(5000);
    const int wakes = m_browser->eval(u"window.timerWakes"_s).toInt() - before;
    // At least 5 s of a live stream: two or three wakes, where polling every 100 ms made 50.
    QVERIFY2(wakes <= 5, qPrintable(QString::number(wakes)));
    QCOMPARE(m_browser->snapshot()["A"_L1]["color"_L1].toString(),
             cssRgb(m_form->picture().current().a.color)); // and the page did not turn grey
}

void TstBrowser::lostFeedTurnsGrey() {
    // The board's feed goes away (the board closed, the network broken): the page cannot tell
    // a frozen time from a steady one, so it greys both lanes once it has heard nothing, not
    // even the feed's heartbeat, for 2.5 s. When the feed is back, so is the page, by itself.
    const auto colours = [&] {
        const QJsonObject page = m_browser->snapshot();
        return page["A"_L1]["color"_L1].toString() + u' ' + page["B"_L1]["color"_L1].toString();
    };
    const auto board = [&] {
        const Picture& p = m_form->picture().current();
        return cssRgb(p.a.color) + u' ' + cssRgb(p.b.color);
    };
    const QString grey = cssRgb(colour::grey) + u' ' + cssRgb(colour::grey);
    m_browser->navigate(pageUrl());
    QVERIFY(spinUntil([&] { return colours() == board() && board() != grey; }, 5000));
    m_browser->eval(u"window.sameDocument = true"_s);
    const quint16 port = m_feed->port();
    const auto again = [&] {
        m_feed = std::make_unique<FeedThread>(m_form->picture());
        return m_feed->listen(QHostAddress::LocalHost, port);
    };
    const auto ensure = qScopeGuard([&] {
        if (!m_feed)
            again(); // the next tests need the feed
    });
    QElapsedTimer clock;
    clock.start();
    m_feed.reset();
    QVERIFY(spinUntil([&] { return colours() == grey; }, 5000));
    qInfo("grey %lld ms after the feed closed", clock.elapsed());
    QVERIFY2(clock.elapsed() <= 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(board() == grey, false); // the board itself still shows its colours

    QCOMPARE(again(), QString());
    QVERIFY(spinUntil([&] { return colours() == board(); }, 5000));
    QVERIFY(m_browser->eval(u"window.sameDocument === true"_s).toBool()); // no reload
}

void TstBrowser::greyAfterSilence() {
    m_sim->kill();
    m_sim->waitForFinished(3000);
    // Both lanes grey (#808080) once records stop, and the page shows the board exactly.
    QVERIFY(spinUntil(
        [&] {
            const QJsonObject page = m_browser->snapshot();
            return page["A"_L1]["color"_L1].toString() == u"rgb(128, 128, 128)"_s &&
                   page["B"_L1]["color"_L1].toString() == u"rgb(128, 128, 128)"_s;
        },
        5000));
    QVERIFY(spinUntil([&] { return pageShows(m_browser->snapshot(), m_form->picture().current()); },
                      2000));
}

void TstBrowser::everyLoadOpensWithThePicture() {
    // The board stands still (grey since the simulator stopped). Each load of the page, many
    // in a row, shows the board's picture when its document has loaded, before any message of
    // the stream could have come: a look at the page right after its load finds the board.
    const QString id = m_browser
                           ->call(u"Page.addScriptToEvaluateOnNewDocument"_s,
                                  {{u"source"_s, uR"(document.addEventListener(
            "DOMContentLoaded", () => {
                window.atLoad = document.getElementById("A").textContent + "|" +
                                document.getElementById("B").textContent;
            });)"_s}})["result"_L1]["identifier"_L1]
                           .toString();
    const auto remove = qScopeGuard([&] {
        m_browser->call(u"Page.removeScriptToEvaluateOnNewDocument"_s, {{u"identifier"_s, id}});
    });
    QVERIFY(!id.isEmpty());
    const Picture& board = m_form->picture().current();
    QVERIFY(!board.a.text.isEmpty());
    for (int i = 0; i < 20; ++i) {
        m_browser->navigate(pageUrl());
        QCOMPARE(m_browser->eval(u"window.atLoad"_s).toString(),
                 board.a.text + u'|' + board.b.text);
    }
}

void TstBrowser::digitsScaleWithTheWindow() {
    const auto fontAt = [&](int width, int height) {
        m_browser->call(u"Emulation.setDeviceMetricsOverride"_s, {{u"width"_s, width},
                                                                  {u"height"_s, height},
                                                                  {u"deviceScaleFactor"_s, 1},
                                                                  {u"mobile"_s, false}});
        spin(300);
        return m_browser->snapshot()["B"_L1]["fontSize"_L1].toDouble();
    };
    const double full = fontAt(1029, 700);
    const double half = fontAt(515, 350);
    QVERIFY2(full > 100 && half > 0, qPrintable(u"%1 %2"_s.arg(full).arg(half)));
    QVERIFY2(qAbs(half / full - 0.5) < 0.05, qPrintable(u"%1 %2"_s.arg(full).arg(half)));
    m_browser->call(u"Emulation.clearDeviceMetricsOverride"_s);
}

void TstBrowser::digitsLookAsText_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("both lanes at 1920 x 1080") << QString() << 1920 << 1080;
    QTest::addRow("both lanes at 1029 x 700") << QString() << 1029 << 700;
    QTest::addRow("lane A alone at 1011 x 306, the OBS source") << u"?lane=A"_s << 1011 << 306;
}

void TstBrowser::digitsLookAsText() {
    // A digit is shown by moving a strip of the ten digits in its cell: lane A as the page
    // shows it must look as the same characters written as plain text in the same place
    // (a strip moved one line too far, cut, or standing off the line would not).
    QFETCH(QString, query);
    QFETCH(int, width);
    QFETCH(int, height);
    const auto restore = openPageAt(query, width, height);
    // A still copy of lane A over the page, so that the running time does not move on
    // between the two pictures.
    const QJsonObject box = m_browser
                                ->eval(uR"((() => {
        const lane = document.getElementById("A");
        const r = lane.getBoundingClientRect(), style = getComputedStyle(lane);
        const still = lane.cloneNode(true);
        still.removeAttribute("id");
        Object.assign(still.style, { position: "fixed", left: r.left + "px", top: r.top + "px",
            width: r.width + "px", height: r.height + "px", fontSize: style.fontSize,
            color: style.color, backgroundColor: "#000000", zIndex: 10, display: "block" });
        document.body.appendChild(still);
        window.still = still;
        return { x: r.left, y: r.top, w: r.width, h: r.height, text: still.textContent };
    })())"_s)
                                .toObject();
    const QString text = box["text"_L1].toString();
    QVERIFY2(text.contains(QRegularExpression(u"[0-9]"_s)), qPrintable(text));
    const QRect lane = QRectF(box["x"_L1].toDouble(), box["y"_L1].toDouble(),
                              box["w"_L1].toDouble(), box["h"_L1].toDouble())
                           .toAlignedRect() &
                       QRect(0, 0, width, height);
    const auto shoot = [&] {
        spin(200);
        return screenshot().copy(lane);
    };
    const QImage strips = shoot();
    m_browser->eval(uR"((() => {
        const text = window.still.textContent;
        window.still.textContent = "";
        for (const c of Array.from(text))
            window.still.appendChild(document.createElement("span")).textContent = c;
        return true;
    })())"_s);
    const QImage plain = shoot();
    QCOMPARE(strips.size(), lane.size());
    QCOMPARE(plain.size(), lane.size());
    QDir().mkpath(u"e2e-shots"_s);
    strips.save(u"e2e-shots/page-digits-%1x%2.png"_s.arg(width).arg(height));
    const InkCompared ink = compareInk(strips, plain);
    // A wrong, cut or misplaced digit differs in whole strokes.
    QVERIFY2(ink.same(), qPrintable(ink.where()));
}

void TstBrowser::oneLaneInsideThePage_data() {
    QTest::addColumn<QString>("lane");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const char* lane : {"A", "B"}) {
        QTest::addRow("lane %s at 1011 x 306, the OBS source", lane)
            << QString::fromLatin1(lane) << 1011 << 306;
        QTest::addRow("lane %s at 1920 x 1080", lane) << QString::fromLatin1(lane) << 1920 << 1080;
        QTest::addRow("lane %s at 400 x 400", lane) << QString::fromLatin1(lane) << 400 << 400;
    }
}

void TstBrowser::oneLaneInsideThePage() {
    // Not only the styles: where the chosen lane's caption lands, and its ink on the screen.
    QFETCH(QString, lane);
    QFETCH(int, width);
    QFETCH(int, height);
    const auto restore = openPageAt(u"?lane="_s + lane, width, height);
    const QJsonObject box = m_browser
                                ->eval(u"(() => { const r = document.getElementById('%1')"
                                       ".getBoundingClientRect(); return { x: r.left, y: r.top, "
                                       "w: r.width, h: r.height, text: document.getElementById("
                                       "'%1').textContent }; })()"_s.arg(lane))
                                .toObject();
    const QRectF caption(box["x"_L1].toDouble(), box["y"_L1].toDouble(), box["w"_L1].toDouble(),
                         box["h"_L1].toDouble());
    const QString where = u"%1 x %2 at (%3, %4)"_s.arg(caption.width())
                              .arg(caption.height())
                              .arg(caption.x())
                              .arg(caption.y());
    QVERIFY2(!box["text"_L1].toString().isEmpty(), qPrintable(where));
    QVERIFY2(caption.width() > 0 && caption.height() > 0, qPrintable(where));
    QVERIFY2(QRectF(0, 0, width, height).adjusted(-0.5, -0.5, 0.5, 0.5).contains(caption),
             qPrintable(where));
    // Its ink: pixels of the lane's colour within the caption's box.
    const QImage shot = screenshot();
    QCOMPARE(shot.size(), QSize(width, height));
    const Picture& board = m_form->picture().current();
    const QColor ink(QRgb(lane == u"A"_s ? board.a.color : board.b.color));
    const QRect inside = caption.toAlignedRect() & shot.rect();
    qint64 inked = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            inked += qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) +
                         qAbs(c.blue() - ink.blue()) <
                     48;
        }
    const double share = double(inked) / double(inside.width() * inside.height());
    QVERIFY2(share > 0.03, qPrintable(where + u", ink %1 of the box"_s.arg(share)));
}

void TstBrowser::transparentOneLane() {
    m_browser->navigate(pageUrl(u"?bg=transparent&lane=B"_s));
    QVERIFY(spinUntil(
        [&] { return !m_browser->snapshot()["B"_L1]["text"_L1].toString().isEmpty(); }, 5000));
    const QJsonObject page = m_browser->snapshot();
    QCOMPARE(page["body"_L1].toString(), u"rgba(0, 0, 0, 0)"_s);
    QCOMPARE(page["B"_L1]["background"_L1].toString(), u"rgba(0, 0, 0, 0)"_s);
    QCOMPARE(page["B"_L1]["display"_L1].toString(), u"block"_s);
    QCOMPARE(page["A"_L1]["display"_L1].toString(), u"none"_s);
    QCOMPARE(page["info"_L1]["display"_L1].toString(), u"none"_s);
    QCOMPARE(page["B"_L1]["text"_L1].toString(), m_form->picture().current().b.text);
}

void TstBrowser::delay_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("lateMs"); // how late the page shows a change
    QTest::newRow("one second") << u"?delay=1"_s << 1000;
    QTest::newRow("thirty seconds, held at ten") << u"?delay=30"_s << 10000;
}

void TstBrowser::delay() {
    QFETCH(QString, query);
    QFETCH(int, lateMs);
    m_browser->navigate(pageUrl(query));
    // The picture the page opened with comes late too.
    QVERIFY(spinUntil(
        [&] {
            const QJsonObject page = m_browser->snapshot();
            return page["A"_L1]["visibility"_L1].toString() == u"visible"_s &&
                   !page["A"_L1]["text"_L1].toString().isEmpty();
        },
        lateMs + 5000));
    QElapsedTimer clock;
    clock.start();
    m_form->AstopkyEnableClick(nullptr);
    const auto restore = qScopeGuard([&] { m_form->AstopkyEnableClick(nullptr); });
    spin(500);
    QCOMPARE(m_browser->snapshot()["A"_L1]["visibility"_L1].toString(), u"visible"_s);
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"hidden"_s; },
        lateMs + 3000));
    QVERIFY2(clock.elapsed() >= lateMs - 50, qPrintable(QString::number(clock.elapsed())));
}

void TstBrowser::runningDigitsLookAsText_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("both lanes at 1029 x 700") << QString() << 1029 << 700;
    QTest::addRow("lane A alone at 1011 x 306") << u"?lane=A"_s << 1011 << 306;
}

void TstBrowser::runningDigitsLookAsText() {
    // The page keeps its stream open while lane A's time runs, each change turning every one
    // of its digits into another digit, and lane B runs on all the while. A moment after
    // lane A stops on a time, the lane as the viewer sees it must look as that time written
    // as plain text in the same place: a cell that kept its strip would show an old digit.
    QFETCH(QString, query);
    QFETCH(int, width);
    QFETCH(int, height);
    const auto timeOf = [](int step, int first) {
        QString time;
        for (int i = 0; i < 5; ++i) {
            if (i == 2)
                time += u'.';
            time += QChar(u'0' + (first + i + step) % 10);
        }
        return time;
    };
    OwnPage page(*this);
    BoardPicture& board = page.board.picture;
    QString a = timeOf(0, 0);
    int b = 0;
    QTimer laneB;
    connect(&laneB, &QTimer::timeout, this, [&] { board.show(lanesShowing(a, timeOf(++b, 5))); });
    laneB.start(40);
    QCOMPARE(page.open(lanesShowing(a, timeOf(b, 5)), query, width, height), QString());
    int step = 0;
    for (const int stop : {7, 16, 25}) { // together, every digit in every place
        while (step < stop) {
            a = timeOf(++step, 0);
            board.show(lanesShowing(a, timeOf(b, 5)));
            spin(40);
        }
        // The hidden text only tells when the change has come; what counts is the pixels.
        QVERIFY2(spinUntil([&] { return m_browser->snapshot()["A"_L1]["text"_L1].toString() == a; },
                           5000),
                 qPrintable(a));
        spin(100);
        const QRect lane = page.box(u"A"_s) & page.rect;
        const QImage shown = page.shot().copy(lane);
        // The time the board shows, written as plain text over the lane in its font and size.
        m_browser->eval(uR"(((text) => {
            const lane = document.getElementById("A");
            const r = lane.getBoundingClientRect(), style = getComputedStyle(lane);
            const plain = document.createElement("p");
            plain.className = "lane";
            Object.assign(plain.style, { position: "fixed", left: r.left + "px",
                top: r.top + "px", width: r.width + "px", height: r.height + "px",
                padding: style.padding, boxSizing: "border-box", fontSize: style.fontSize,
                color: style.color, backgroundColor: "#000000", zIndex: 10, display: "block" });
            for (const c of Array.from(text))
                plain.appendChild(document.createElement("span")).textContent = c;
            document.body.appendChild(plain);
            window.plain = plain;
            return true;
        })("%1"))"_s.arg(a));
        spin(100);
        const QImage plain = page.shot().copy(lane);
        m_browser->eval(u"window.plain.remove(), true"_s);
        QCOMPARE(shown.size(), lane.size());
        QCOMPARE(plain.size(), lane.size());
        const InkCompared ink = compareInk(shown, plain);
        if (!ink.same()) {
            QDir().mkpath(u"e2e-shots"_s);
            shown.save(u"e2e-shots/page-running-digits-%1.png"_s.arg(a));
        }
        QVERIFY2(ink.same(), qPrintable(a + u": "_s + ink.where()));
    }
}

void TstBrowser::oneLaneBoxIsTheSameForBoth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("1011 x 306, the OBS source") << 1011 << 306;
    QTest::addRow("1029 x 700, the board's window") << 1029 << 700;
    QTest::addRow("1920 x 1080") << 1920 << 1080;
    QTest::addRow("400 x 400") << 400 << 400;
    QTest::addRow("600 x 1000, upright") << 600 << 1000;
}

void TstBrowser::oneLaneBoxIsTheSameForBoth() {
    // Both lanes are of one size, so `?lane=B` shows lane B where and as large as `?lane=A`
    // shows lane A. Both lanes show the same time in the same colour on red here: the lane's
    // box is seen in the pixels, and the two pages must look the same.
    QFETCH(int, width);
    QFETCH(int, height);
    OwnPage page(*this);
    Picture same = lanesShowing(u"12.345"_s, u"12.345"_s, colour::red);
    same.b.color = same.a.color;
    const auto redBounds = [](const QImage& shot) {
        QRect bounds;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shareOf(shot, QRect(x, y, 1, 1), colour::red) > 0)
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    };
    QCOMPARE(page.open(same, u"?lane=A"_s, width, height), QString());
    const QRect boxA = page.box(u"A"_s);
    const QImage shotA = page.shot();
    QCOMPARE(page.open(same, u"?lane=B"_s, width, height), QString());
    const QImage shotB = page.shot();
    const QRect redA = redBounds(shotA);
    const QRect redB = redBounds(shotB);
    const auto where = [](const QRect& r) {
        return u"%1 x %2 at (%3, %4)"_s.arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    };
    // Lane A's red is where its element stands (a whole pixel either way at its edges).
    QVERIFY2(!redA.isEmpty() && boxA.adjusted(-1, -1, 1, 1).contains(redA) &&
                 redA.adjusted(-1, -1, 1, 1).contains(boxA & shotA.rect()),
             qPrintable(where(redA) + u" for "_s + where(boxA)));
    QVERIFY2(redB == redA, qPrintable(u"lane B "_s + where(redB) + u", lane A "_s + where(redA)));
    qint64 differ = 0;
    for (int y = 0; y < shotA.height(); ++y)
        for (int x = 0; x < shotA.width(); ++x)
            differ += shotA.pixel(x, y) != shotB.pixel(x, y);
    QVERIFY2(differ * 1000 <= qint64(width) * height,
             qPrintable(u"%1 pixels differ"_s.arg(differ)));
}

void TstBrowser::coloursBackAsSoonAsTheFeedIs() {
    // A board that stands still while its feed drops and comes back: the page greys while it
    // hears nothing, and shows the board's colours again as soon as it hears the feed again,
    // not at the board's next change (there is none).
    OwnPage page(*this);
    OwnBoard& board = page.board;
    QCOMPARE(page.open(lanesShowing(u"7.123"_s, u"8.456"_s), {}, 1029, 700), QString());
    const QRect laneA = page.box(u"A"_s);
    const QRect laneB = page.box(u"B"_s);
    const auto shows = [&](Rgb a, Rgb b) {
        const QImage shot = page.shot();
        return shareOf(shot, laneA, a) > 0.03 && shareOf(shot, laneB, b) > 0.03;
    };
    QVERIFY(spinUntil([&] { return shows(colour::yellow, colour::lime); }, 5000));
    m_browser->eval(u"window.sameDocument = true"_s);
    const quint64 changes = board.picture.changes();
    board.feed.reset();
    QVERIFY(spinUntil([&] { return shows(colour::grey, colour::grey); }, 8000));
    QCOMPARE(board.start(), QString());
    QElapsedTimer clock;
    clock.start();
    // The page tries again every second; a busy machine may take a few.
    QVERIFY2(spinUntil([&] { return shows(colour::yellow, colour::lime); }, 8000),
             "the page stayed grey with the feed back");
    qInfo("colours back %lld ms after the feed", clock.elapsed());
    QCOMPARE(board.picture.changes(), changes); // the board stood still throughout
    QVERIFY(m_browser->eval(u"window.sameDocument === true"_s).toBool()); // no reload
}

void TstBrowser::silentStreamIsReopened() {
    // The stream goes silent without closing, as when the network between the page and the
    // board breaks: no heartbeat comes any more, and no end. The page greys, opens another
    // stream by itself, and shows the board again as soon as the new one brings it.
    OwnBoard board;
    board.picture.show(lanesShowing(u"7.123"_s, u"8.456"_s));
    QCOMPARE(board.start(), QString());
    SilencingRelay relay(board.port);
    QVERIFY(relay.listen());
    const auto restore = openUrlAt(u"http://127.0.0.1:%1/"_s.arg(relay.port()), 1029, 700);
    const QRect laneA = boxOf(u"A"_s);
    const QRect laneB = boxOf(u"B"_s);
    const auto shows = [&](Rgb a, Rgb b) {
        const QImage shot = screenshot();
        return shareOf(shot, laneA, a) > 0.03 && shareOf(shot, laneB, b) > 0.03;
    };
    QVERIFY(spinUntil([&] { return shows(colour::yellow, colour::lime); }, 5000));
    QVERIFY(spinUntil([&] { return relay.streamsAsked() > 0; }, 5000));
    m_browser->eval(u"window.sameDocument = true"_s);
    const int asked = relay.streamsAsked();
    QCOMPARE(relay.silenceStreams(), 1);
    QVERIFY(spinUntil([&] { return shows(colour::grey, colour::grey); }, 8000));
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(spinUntil([&] { return shows(colour::yellow, colour::lime); }, 10000),
             "the page stayed grey on a silent stream");
    qInfo("colours back %lld ms after grey", clock.elapsed());
    QVERIFY(relay.streamsAsked() > asked);
    QVERIFY(m_browser->eval(u"window.sameDocument === true"_s).toBool()); // no reload
}

void TstBrowser::alertRedOnATransparentPage_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("both lanes at 1029 x 700") << u"?bg=transparent"_s << 1029 << 700;
    QTest::addRow("lane A alone at 1011 x 306, the OBS source")
        << u"?bg=transparent&lane=A"_s << 1011 << 306;
}

void TstBrowser::alertRedOnATransparentPage() {
    // Lane A in its alert turns red and black in turn; on a transparent page the red stays, a
    // red panel behind its digits, and only the black turns transparent. The browser here
    // puts the page on nothing, as an overlay's source does, so the picture's alpha is real.
    QFETCH(QString, query);
    QFETCH(int, width);
    QFETCH(int, height);
    OwnPage page(*this);
    OwnBoard& board = page.board;
    const auto picture = [](bool red) {
        Picture p = lanesShowing(u"4.567"_s, u"5.678"_s);
        p.a.background = red ? colour::red : colour::black;
        return p;
    };
    QCOMPARE(page.open(picture(false), query, width, height, true), QString());
    const QRect lane = page.box(u"A"_s) & page.rect;
    const QRect other = page.box(u"B"_s) & page.rect; // none with ?lane=A
    const auto clear = [](const QImage& shot, const QRect& box) {
        qint64 count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                count += qAlpha(shot.pixel(x, y)) == 0;
        return double(count) / (double(box.width()) * box.height());
    };
    QImage shot;
    const auto look = [&] {
        shot = page.shot(QImage::Format_ARGB32);
        return shot;
    };
    for (int turn = 0; turn < 3; ++turn) {
        board.picture.show(picture(true));
        // Most of the box red, the digits in their colour over it.
        QVERIFY2(spinUntil([&] { return shareOf(look(), lane, colour::red) > 0.5; }, 5000),
                 qPrintable(u"red %1 of the box, clear %2"_s.arg(shareOf(shot, lane, colour::red))
                                .arg(clear(shot, lane))));
        QVERIFY(shareOf(shot, lane, colour::yellow) > 0.03);
        // Lane B, black throughout, stays clear.
        if (!other.isEmpty())
            QVERIFY2(clear(shot, other) > 0.5 && shareOf(shot, other, colour::red) == 0,
                     qPrintable(u"lane B clear %1"_s.arg(clear(shot, other))));
        if (turn == 0) {
            QDir().mkpath(u"e2e-shots"_s);
            shot.save(u"e2e-shots/page-transparent-alert-%1x%2.png"_s.arg(width).arg(height));
        }
        board.picture.show(picture(false));
        QVERIFY2(spinUntil([&] { return shareOf(look(), lane, colour::red) == 0; }, 5000),
                 qPrintable(u"red %1 of the box"_s.arg(shareOf(shot, lane, colour::red))));
        QVERIFY2(clear(shot, lane) > 0.5, qPrintable(u"clear %1"_s.arg(clear(shot, lane))));
        QVERIFY(shareOf(shot, lane, colour::yellow) > 0.03);
    }
}

void TstBrowser::oneLaneCentred_data() {
    QTest::addColumn<QString>("lane");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const char* lane : {"A", "B"}) {
        QTest::addRow("lane %s at 1011 x 306, the OBS source", lane)
            << QString::fromLatin1(lane) << 1011 << 306;
        QTest::addRow("lane %s at 1920 x 1080", lane) << QString::fromLatin1(lane) << 1920 << 1080;
        QTest::addRow("lane %s at 400 x 400", lane) << QString::fromLatin1(lane) << 400 << 400;
    }
}

void TstBrowser::oneLaneCentred() {
    // One lane alone: the ink of its caption in the middle of the page, both ways, whatever
    // the page's shape, and all of it inside the page.
    QFETCH(QString, lane);
    QFETCH(int, width);
    QFETCH(int, height);
    OwnPage page(*this);
    QCOMPARE(page.open(lanesShowing(u"A 00'12\"345"_s, u"B 00'12\"345"_s), u"?lane="_s + lane,
                       width, height),
             QString());
    const Rgb ink = lane == u"A"_s ? colour::yellow : colour::lime;
    QRect bounds;
    QImage shot;
    QVERIFY(spinUntil(
        [&] {
            shot = page.shot();
            bounds = boundsOf(shot, shot.rect(), ink);
            return bounds.width() > width / 3;
        },
        5000));
    if (width == 1011)
        shot.save(shotPath(u"page-lane-%1-%2x%3.png"_s.arg(lane).arg(width).arg(height)));
    const QPointF off = QRectF(bounds).center() - QRectF(0, 0, width, height).center();
    const QString where =
        rectText(bounds) + u", off the middle by %1, %2"_s.arg(off.x()).arg(off.y());
    // Nothing cut at the page's edges, and the middle within a few per cent of the page's.
    QVERIFY2(bounds.left() > 0 && bounds.top() > 0 && bounds.right() < width - 1 &&
                 bounds.bottom() < height - 1,
             qPrintable(where));
    QVERIFY2(qAbs(off.x()) <= 0.03 * width && qAbs(off.y()) <= 0.04 * height, qPrintable(where));
    // As large as the page lets it be: as wide as most of the page, or as tall as most of it.
    QVERIFY2(bounds.width() > 0.6 * width || bounds.height() > 0.45 * height, qPrintable(where));
}

void TstBrowser::lowerThird_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("lanes");
    QTest::addRow("both lanes at 1920 x 1080") << u"?layout=bar"_s << 1920 << 1080 << u"AB"_s;
    QTest::addRow("both lanes at 1280 x 720") << u"?layout=bar"_s << 1280 << 720 << u"AB"_s;
    QTest::addRow("transparent at 1920 x 1080")
        << u"?layout=bar&bg=transparent"_s << 1920 << 1080 << u"AB"_s;
    QTest::addRow("lane A alone at 1280 x 720") << u"?layout=bar&lane=A"_s << 1280 << 720 << u"A"_s;
}

void TstBrowser::lowerThird() {
    // The bar at the bottom of a stream's picture: each lane's part inside the page, in its
    // lower part, its letter and time legible in the lane's colour; lane A's part red in its
    // red phase and dark again in its black one.
    QFETCH(QString, query);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, lanes);
    OwnPage page(*this);
    OwnBoard& board = page.board;
    const auto picture = [](bool red) {
        Picture p = lanesShowing(u"A 00'06\"512"_s, u"B 00'07\"034"_s);
        p.a.background = red ? colour::red : colour::black;
        return p;
    };
    QCOMPARE(page.open(picture(false), query, width, height, true), QString());
    QCOMPARE(has(u"partB"_s), lanes.contains(u'B'));
    QCOMPARE(has(u"partA"_s), lanes.contains(u'A'));
    QImage shot = page.shot(QImage::Format_ARGB32);
    shot.save(shotPath(u"page-bar-%1-%2x%3.png"_s.arg(lanes).arg(width).arg(height)));
    for (const QChar lane : lanes) {
        const QRect part = page.box(u"part"_s + lane);
        const QRect time = page.box(QString(lane));
        const QString where =
            QString(lane) + u": part "_s + rectText(part) + u", time "_s + rectText(time);
        QVERIFY2(page.rect.contains(part) && part.adjusted(-1, -1, 1, 1).contains(time),
                 qPrintable(where));
        QVERIFY2(part.top() > height * 2 / 3, qPrintable(where));
        // Legible on a 1280 x 720 stream: digits at least 36 pixels, the part not a sliver.
        QVERIFY2(time.height() >= 36 * width / 1280 && part.width() >= width / 4,
                 qPrintable(where));
        const Rgb ink = lane == u'A' ? colour::yellow : colour::lime;
        QVERIFY2(shareOf(shot, time, ink) > 0.05,
                 qPrintable(where + u", ink %1"_s.arg(shareOf(shot, time, ink))));
        // The letter on a square of the lane's colour at the part's start.
        const QRect letter(part.left(), part.top(), part.height(), part.height());
        QVERIFY2(shareOf(shot, letter, ink) > 0.4, qPrintable(where));
        // Readable over any picture: the part's own panel is dark and nearly opaque.
        const QRect middle(letter.right() + 4, part.top(), time.left() - letter.right() - 8,
                           part.height());
        QVERIFY2(darkShare(shot, middle) > 0.9, qPrintable(where));
    }
    if (!lanes.contains(u'A'))
        return;
    const QRect partA = page.box(u"partA"_s);
    for (int turn = 0; turn < 2; ++turn) {
        board.picture.show(picture(true));
        QVERIFY2(spinUntil(
                     [&] {
                         shot = page.shot(QImage::Format_ARGB32);
                         return shareOf(shot, partA, colour::red) > 0.4;
                     },
                     5000),
                 qPrintable(u"red %1"_s.arg(shareOf(shot, partA, colour::red))));
        QVERIFY(shareOf(shot, page.box(u"A"_s), colour::yellow) > 0.05);
        if (lanes.contains(u'B'))
            QCOMPARE(shareOf(shot, page.box(u"partB"_s), colour::red), 0.0);
        if (turn == 0)
            shot.save(shotPath(u"page-bar-red-%1x%2.png"_s.arg(width).arg(height)));
        board.picture.show(picture(false));
        QVERIFY(spinUntil(
            [&] { return shareOf(page.shot(QImage::Format_ARGB32), partA, colour::red) == 0; },
            5000));
    }
}

void TstBrowser::outlineRimsTheInk_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("rim");
    QTest::addRow("on a white key colour, asked for") << u"?bg=%23ffffff&outline=1"_s << true;
    QTest::addRow("on a white key colour, not asked for") << u"?bg=%23ffffff"_s << false;
    QTest::addRow("transparent: on unless told") << u"?bg=transparent"_s << true;
    QTest::addRow("transparent, told not to") << u"?bg=transparent&outline=0"_s << false;
    QTest::addRow("one lane, transparent") << u"?bg=transparent&lane=A"_s << true;
}

void TstBrowser::outlineRimsTheInk() {
    // The outline is a dark rim round the digits' ink: dark opaque pixels in the lane where
    // the page has nothing dark of its own (white, or nothing at all).
    QFETCH(QString, query);
    QFETCH(bool, rim);
    OwnPage page(*this);
    QCOMPARE(page.open(lanesShowing(u"A 00'48\"213"_s, u"B 00'51\"907"_s), query, 1029, 700, true),
             QString());
    const QRect lane = page.box(u"A"_s) & page.rect;
    const QImage shot = page.shot(QImage::Format_ARGB32);
    const double dark = darkShare(shot, lane);
    const double ink = shareOf(shot, lane, colour::yellow);
    const QString what = u"dark %1, ink %2"_s.arg(dark).arg(ink);
    QVERIFY2(ink > 0.03, qPrintable(what));
    if (rim) {
        QVERIFY2(dark > 0.01, qPrintable(what));
        if (query.contains(u"ffffff"_s))
            shot.save(shotPath(u"page-outline-on-white.png"_s));
    } else {
        QVERIFY2(dark < 0.0005, qPrintable(what));
    }
}

void TstBrowser::chromaKeyBackground_data() {
    QTest::addColumn<QString>("query");
    QTest::addRow("#rrggbb") << u"?bg=%2300ff00"_s;
    QTest::addRow("rrggbb") << u"?bg=00FF00"_s;
    QTest::addRow("typed with # as it is") << u"?bg=#00ff00&lane=A"_s;
}

void TstBrowser::chromaKeyBackground() {
    // A key colour instead of black: the page and the lanes' black in that colour, the digits
    // on it, and an alert's red panel still red.
    QFETCH(QString, query);
    OwnPage page(*this);
    const auto picture = [](bool red) {
        Picture p = lanesShowing(u"A 00'06\"512"_s, u"B 00'07\"034"_s);
        p.a.background = red ? colour::red : colour::black;
        return p;
    };
    QCOMPARE(page.open(picture(false), query, 1029, 700), QString());
    const QRect lane = page.box(u"A"_s) & page.rect;
    QImage shot = page.shot();
    const Rgb key = 0x00FF00;
    QVERIFY2(shareOf(shot, page.rect, key) > 0.6,
             qPrintable(u"key %1"_s.arg(shareOf(shot, page.rect, key))));
    QVERIFY2(shareOf(shot, lane, key) > 0.5, qPrintable(u"key %1"_s.arg(shareOf(shot, lane, key))));
    QVERIFY(shareOf(shot, lane, colour::yellow) > 0.03);
    QCOMPARE(shareOf(shot, page.rect, colour::black), 0.0);
    if (!query.contains(u"lane"_s))
        shot.save(shotPath(u"page-chroma.png"_s));
    page.board.picture.show(picture(true));
    QVERIFY(spinUntil([&] { return shareOf(shot = page.shot(), lane, colour::red) > 0.5; }, 5000));
    QVERIFY(shareOf(shot, lane, colour::yellow) > 0.03);
}

void TstBrowser::switchLineHidden() {
    // ?info=0: the switch line's ink is gone; the lanes stay.
    OwnPage page(*this);
    const Picture lanes = lanesShowing(u"A 00'06\"512"_s, u"B 00'07\"034"_s);
    QCOMPARE(page.open(lanes, {}, 1029, 700), QString());
    const QRect line = page.box(u"info"_s).adjusted(-2, -2, 2, 2);
    QVERIFY2(shareOf(page.shot(), line, colour::silver) > 0.05, qPrintable(rectText(line)));
    QCOMPARE(page.open(lanes, u"?info=0"_s, 1029, 700), QString());
    const QImage shot = page.shot();
    QCOMPARE(shareOf(shot, line, colour::silver), 0.0);
    QVERIFY(shareOf(shot, page.box(u"A"_s), colour::yellow) > 0.03);
    QVERIFY(shareOf(shot, page.box(u"B"_s), colour::lime) > 0.03);
}

void TstBrowser::testPageOverAStillPicture_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("element");
    QTest::addRow("transparent lane A at 1920 x 1080")
        << u"test?bg=transparent&lane=A"_s << 1920 << 1080 << u"A"_s;
    QTest::addRow("the bar at 1280 x 720") << u"test?layout=bar"_s << 1280 << 720 << u"A"_s;
}

void TstBrowser::testPageOverAStillPicture() {
    // /test: the overlay with the same options over a bright wall (left) and a dark one
    // (right), the board's picture on it as live as on the page itself.
    QFETCH(QString, query);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, element);
    OwnPage page(*this);
    QCOMPARE(page.open(lanesShowing(u"A 00'06\"512"_s, u"B 00'07\"034"_s), query, width, height),
             QString());
    QImage shot = page.shot();
    shot.save(shotPath(u"page-test-%1x%2.png"_s.arg(width).arg(height)));
    // The walls where the overlay is not: a strip at the top of each half.
    const QRect left(width / 20, height / 40, width / 4, height / 20);
    const QRect right(width * 3 / 4 - width / 20, height / 40, width / 4, height / 20);
    QVERIFY2(brightness(shot, left) > 170 && brightness(shot, right) < 80,
             qPrintable(u"%1 / %2"_s.arg(brightness(shot, left)).arg(brightness(shot, right))));
    QVERIFY(shareOf(shot, page.box(element), colour::yellow) > 0.03);
    page.board.picture.show(lanesShowing(u"A 00'09\"999"_s, u"B 00'07\"034"_s));
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["text"_L1].toString().contains(u"09"_s); },
        5000));
}

void TstBrowser::filePageWaitsForItsBoard() {
    // The page installed as a file, opened before its board runs: it shows nothing and keeps
    // trying; the board starts and the page shows it, and again after a restart, without
    // being loaded again.
    OwnBoard board;
    board.picture.show(lanesShowing(u"A 00'06\"512"_s, u"B 00'07\"034"_s));
    QCOMPARE(board.start(), QString()); // to have a free port of its own
    board.feed.reset();
    const QString file = QStringLiteral(TAVRENA_OVERLAY_PAGE);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    const QString url = QUrl::fromLocalFile(file).toString() +
                        u"?board=http://127.0.0.1:%1&lane=A&bg=transparent"_s.arg(board.port);
    const auto nothing = onNothing();
    const auto restore = openUrlAt(url, 1011, 306);
    m_browser->eval(u"window.sameDocument = true"_s);
    const QRect page(0, 0, 1011, 306);
    const auto shows = [&](Rgb ink) {
        const QImage shot = screenshot(QImage::Format_ARGB32);
        return shareOf(shot, page, ink) > 0.01;
    };
    spin(2500);
    QVERIFY(!shows(colour::yellow));
    QCOMPARE(board.start(), QString());
    QVERIFY2(spinUntil([&] { return shows(colour::yellow); }, 8000), "the board never showed");
    screenshot(QImage::Format_ARGB32).save(shotPath(u"overlay-file-lane-A.png"_s));
    // The font comes from the board too.
    QVERIFY(spinUntil(
        [&] {
            return m_browser
                ->eval(u"document.fonts.ready.then(() => "
                       "document.fonts.check('bold 40px TavrenaNarrow'))"_s)
                .toBool();
        },
        5000));
    board.feed.reset();
    QVERIFY(spinUntil([&] { return shows(colour::grey); }, 8000));
    board.picture.show(lanesShowing(u"A 00'08\"000"_s, u"B 00'07\"034"_s));
    QCOMPARE(board.start(), QString());
    QVERIFY2(spinUntil(
                 [&] {
                     return shows(colour::yellow) &&
                            m_browser->snapshot()["A"_L1]["text"_L1].toString().contains(u"08"_s);
                 },
                 8000),
             "the board never showed after its restart");
    QVERIFY(m_browser->eval(u"window.sameDocument === true"_s).toBool()); // no reload
}

void TstBrowser::eventOnThePage_data() {
    // Each text: a selector and what the viewer must read there. Each colour: a selector, the
    // colour and the share of the element's pixels it has: "=0" none, ">x" more, "<x" less.
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("colours");
    const QString a = u"Jana Nováková"_s, b = u"Eva Malá"_s;
    QTest::addRow("the board's page at 1029 x 700")
        << QString() << 1029 << 700
        << QStringList{u"#nameA"_s, u"CHYBNÝ START · "_s + a + u" · Praha"_s, u"#nameB"_s,
                       u"1. "_s + b + u" · Brno"_s}
        << QStringList{u"#nameA|#ff0000|>0.3"_s, u"#nameB|#ffffff|>0.02"_s, u"#nameB|#00ff00|=0"_s};
    QTest::addRow("lane B alone at 1011 x 306")
        << u"?lane=B"_s << 1011 << 306 << QStringList{u"#nameB"_s, u"1. "_s + b + u" · Brno"_s}
        << QStringList{u"#nameB|#ffffff|>0.02"_s, u"#nameB|#00ff00|=0"_s};
    QTest::addRow("the bar at 1280 x 720")
        << u"?layout=bar"_s << 1280 << 720 << QStringList{u"#partA .bar-name"_s, a,
                                                          u"#partA .bar-team"_s, u"Praha"_s,
                                                          u"#partA .bar-note"_s, u"CHYBNÝ START"_s,
                                                          u"#partB .bar-name"_s, b,
                                                          u"#partB .bar-team"_s, u"Brno"_s}
        << QStringList{u"#partB .time|#ffd200|>0.5"_s, u"#partB .time|#00ff00|=0"_s,
                       u"#partA .time|#ffd200|<0.4"_s};
}

void TstBrowser::eventOnThePage() {
    // The program itself with a start list and its LAN link, a heat sent as the device sends
    // it over UDP: lane A starts falsely, lane B climbs to its top in 6.123 s. The page then
    // shows each climber and team, the winner marked and the false start written out, as the
    // board does: each text is compared with the same characters written as plain text in the
    // same place and style.
    QFETCH(QString, query);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, colours);
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.csv"_s);
    {
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("round;A;A team;B;B team\nFinále;Jana Nováková;Praha;Eva Malá;Brno\n");
    }
    QProcess board;
    const auto stop = qScopeGuard([&] {
        board.kill();
        board.waitForFinished(5000);
    });
    const quint16 web = startBoardWithFeed(board, {u"--lan"_s, u"--start-list"_s, list});
    QVERIFY2(web != 0, board.readAllStandardError().constData());
    const QString url = u"http://127.0.0.1:%1/"_s.arg(web);

    UdpSender device;
    sim::Switches sw{};
    sw[sim::Mode] = true;
    bool falseStart = false;
    qint64 timeA = 0, timeB = 0;
    const auto send = [&] {
        device.send(8654, sim::record('A', falseStart, timeA, sw, '0'));
        device.send(8654, sim::record('B', false, timeB, sw, '0'));
    };
    // Ready on the pads, the start, lane A off early, lane B at its top.
    sw[sim::ABottom] = sw[sim::BBottom] = true;
    for (int i = 0; i < 5; ++i, spin(10))
        send();
    sw[sim::ABottom] = sw[sim::BBottom] = false;
    sw[sim::Start] = true;
    falseStart = true;
    for (int i = 0; i < 3; ++i, spin(10))
        send();
    sw[sim::Start] = false;
    for (timeB = 30; timeB < 6123; timeB += 400, spin(10))
        send();
    timeB = 6123;
    sw[sim::BTop] = true;
    // The device goes on sending the held time, as it does until the reset.
    QTimer holding;
    connect(&holding, &QTimer::timeout, this, send);
    holding.start(20);
    const auto restore = openUrlAt(url + query, width, height);
    // The colours tell when the result has come: the winner's mark among them.
    const QRect page(0, 0, width, height);
    QImage shot;
    QString colourSays;
    const auto coloursHold = [&] {
        shot = screenshot();
        colourSays.clear();
        bool hold = true;
        for (const QString& entry : colours) {
            const QStringList part = entry.split(u'|');
            const QRect box = boxAt(part[0]) & page;
            const double share = shareOf(shot, box, QColor(part[1]).rgb() & RGB_MASK);
            const double bound = part[2].mid(1).toDouble();
            hold = hold && (part[2][0] == u'='   ? share == bound
                            : part[2][0] == u'<' ? share < bound
                                                 : share > bound);
            colourSays += entry + u": %1 of "_s.arg(share) + rectText(box) + u"; "_s;
        }
        return hold;
    };
    const bool held = spinUntil(coloursHold, scaledMs(10000));
    shot.save(shotPath(u"page-event-%1x%2.png"_s.arg(width).arg(height)));
    QVERIFY2(held, qPrintable(colourSays));
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        const QString& selector = texts[i];
        const QRect box = boxAt(selector);
        QVERIFY2(page.contains(box), qPrintable(selector + u": "_s + rectText(box)));
        if (selector.startsWith(u"#name"_s)) { // in the band under its lane's digits
            const QRect lane = boxOf(selector.mid(5));
            QVERIFY2(lane.adjusted(-1, -1, 1, 1).contains(box) && box.top() > lane.center().y(),
                     qPrintable(selector + u": "_s + rectText(box) + u" in "_s + rectText(lane)));
        }
        // Inside the element's whole pixels: at its edges they blend with what is behind it.
        const QRect inside = box.adjusted(1, 1, -1, -1);
        const QImage shown = screenshot().copy(inside);
        // The same characters as plain text, in the element's style and place, instead of it.
        m_browser->eval(uR"(((selector, text) => {
            const el = document.querySelector(selector);
            const r = el.getBoundingClientRect(), style = getComputedStyle(el);
            const plain = document.createElement("div");
            for (const p of style) plain.style.setProperty(p, style.getPropertyValue(p));
            Object.assign(plain.style, { position: "fixed", left: r.left + "px", top: r.top + "px",
                margin: "0", zIndex: 10 });
            plain.textContent = text;
            document.body.appendChild(plain);
            el.style.visibility = "hidden";
            window.plain = plain;
            window.hidden = el;
            return true;
        })(%1, %2))"_s.arg(jsString(selector), jsString(texts[i + 1])));
        spin(100);
        const QImage plain = screenshot().copy(inside);
        m_browser->eval(u"window.plain.remove(), window.hidden.style.visibility = '', true"_s);
        // Each on its own background: behind a lane's part it may be in another phase of an
        // alert's blink.
        const InkCompared ink = compareInk(shown, plain, commonest(shown), commonest(plain));
        if (!ink.same()) {
            shown.save(shotPath(u"page-event-differs-%1.png"_s.arg(i / 2)));
            plain.save(shotPath(u"page-event-differs-%1-plain.png"_s.arg(i / 2)));
        }
        QVERIFY2(ink.same(),
                 qPrintable(selector + u" \""_s + texts[i + 1] + u"\": "_s + ink.where()));
    }
}

int childMain(const QString& scenario) {
    return noChild(scenario);
}

TAVRENA_TEST_MAIN(TstBrowser, childMain)
#include "tst_browser.moc"
