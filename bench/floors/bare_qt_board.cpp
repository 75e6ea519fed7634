// The least a Qt Widgets scoreboard can do to show two lane times changing every 10 ms: the
// floor of the program's own toolkit, run and measured by perf_budget exactly as the program
// is, beside bare_board (the same without a toolkit). One opaque widget, no fonts, no
// blending, no layout, and none of the known costs (see the paint, the tick and main). A
// 10 ms precise timer takes in the datagrams waiting on the board's UDP port and repaints at
// once each lane's cell whose record changed; the paint copies a pre-drawn opaque cell (chosen
// by the record's bytes). Everything else is Qt's own: the event loop, the backing store and
// its shared-memory flush.
//
//   bare_qt_board TITLE WIDTH HEIGHT FULL CELL_X CELL_Y CELL_W CELL_H LANE_B_DY [UDP_PORT]
//
// UDP_PORT, when given, instead of the board's: so that it can run beside the board and take
// turns with it.

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "bare_common.h"

#include <array>
#include <cstdio>

namespace {

class BareBoard : public QWidget {
public:
    BareBoard(int udp, QRect cellA, int laneBDy) : m_udp(udp) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        m_cell[0] = cellA;
        m_cell[1] = cellA.translated(0, laneBDy);
        for (int k = 0; k < tavrena::bench::kBareLooks; ++k) {
            QImage& image = m_looks[size_t(k)];
            image = QImage(cellA.size(), QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = 0xff000000u | tavrena::bench::bareStripe(x, y, k);
            }
        }
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &BareBoard::tick);
        timer->start(10);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        QRegion rest = event->region();
        for (size_t lane = 0; lane < 2; ++lane)
            if (rest.intersects(m_cell[lane])) {
                // In bands: Qt hands a larger copy to its thread pool and waits for it.
                const QImage& look = m_looks[m_look[lane]];
                for (int y = 0; y < look.height(); y += 64)
                    painter.drawImage(m_cell[lane].topLeft() + QPoint(0, y), look,
                                      QRect(0, y, look.width(), qMin(64, look.height() - y)));
                rest -= m_cell[lane];
            }
        for (const QRect& r : rest)
            painter.fillRect(r, Qt::black);
    }

private:
    void tick() {
        tavrena::bench::bareTakeWaiting(m_udp, [this](int lane, const char* bytes, size_t size) {
            m_taken[size_t(lane)] = QByteArray(bytes, qsizetype(size));
        });
        QRegion dirty;
        for (size_t lane = 0; lane < 2; ++lane)
            if (m_taken[lane] != m_shown[lane]) {
                m_shown[lane] = m_taken[lane];
                m_look[lane] = tavrena::bench::bareLookOf(m_shown[lane]);
                dirty += m_cell[lane];
            }
        // Painted here and now: update() would post the repaint to this thread first.
        if (!dirty.isEmpty())
            repaint(dirty);
    }

    int m_udp;
    std::array<QImage, tavrena::bench::kBareLooks> m_looks;
    std::array<QRect, 2> m_cell;
    std::array<size_t, 2> m_look{};
    std::array<QByteArray, 2> m_shown, m_taken;
};

} // namespace

int main(int argc, char** argv) {
    // Qt's own event loop instead of GLib's: fewer steps a wake-up.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 10 && args.size() != 11) {
        std::fprintf(stderr, "usage: bare_qt_board TITLE WIDTH HEIGHT FULL CELL_X CELL_Y CELL_W "
                             "CELL_H LANE_B_DY [UDP_PORT]\n");
        return 2;
    }
    const QSize size(args[2].toInt(), args[3].toInt());
    const QRect cellA(args[5].toInt(), args[6].toInt(), args[7].toInt(), args[8].toInt());
    if (!tavrena::bench::bareCellsFit(size.width(), size.height(), cellA.x(), cellA.y(),
                                      cellA.width(), cellA.height(), args[9].toInt())) {
        std::fprintf(stderr, "bare_qt_board: the cells do not fit the window\n");
        return 2;
    }
    const int udp = tavrena::bench::bareUdpListener(
        "bare_qt_board", args.size() > 10 ? args[10].toInt() : tavrena::bench::kBareUdpPort);
    if (udp < 0)
        return 1;
    BareBoard board(udp, cellA, args[9].toInt());
    board.setWindowTitle(args[1]);
    board.resize(size);
    if (args[4].toInt())
        board.showFullScreen();
    else
        board.show();
    return app.exec();
}
