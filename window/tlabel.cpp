#include "window/tlabel.h"

#include "core/charset.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cstring>
#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace tavrena {

TLabel::TLabel(QWidget* parent) : QWidget(parent), m_prepare(new QTimer(this)) {
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    // Zero interval: a step whenever the event loop has nothing else to do.
    m_prepare->setSingleShot(true);
    m_prepare->setInterval(0);
    connect(m_prepare, &QTimer::timeout, this, &TLabel::prepareStep);
}

namespace {
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}
} // namespace

void TLabel::setCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    layOut();
    const QString oldShown = m_shown;
    const QVector<int> oldX = m_x;
    m_caption = caption;
    m_shown = oneLine(caption);
    m_layoutDirty = true;
    if (m_autoSize || !isVisible()) {
        fitIfAutoSize();
        update();
        return;
    }
    layOut();
    // Repaint only where ink was or will be: the glyphs of the characters that changed or
    // moved. When the milliseconds run, that is one or two digits a tick.
    QRegion dirty;
    const qsizetype count = qMax(oldShown.size(), m_shown.size());
    for (qsizetype i = 0; i < count; ++i) {
        const bool inOld = i < oldShown.size();
        const bool inNew = i < m_shown.size();
        if (inOld && inNew && oldShown[i] == m_shown[i] && oldX[i] == m_x[i])
            continue;
        if (inOld)
            dirty += glyph(oldShown[i]).ink.translated(oldX[i], 0);
        if (inNew)
            dirty += glyph(m_shown[i]).ink.translated(m_x[i], 0);
    }
    update(dirty);
}

void TLabel::setCaptionBytes(QByteArrayView bytes) {
    setCaption(charset::text(bytes));
}

void TLabel::paintFrom(const LanePicture& lane) {
    setCaption(lane.text);
    setFontColor(QColor(lane.color));
    setColor(QColor(lane.background));
    if (isHidden() == lane.visible)
        setVisible(lane.visible);
}

void TLabel::paintFrom(const InfoPicture& line) {
    setFontColor(QColor(line.color));
    setCaption(line.text);
}

QColor TLabel::fontColor() const {
    return palette().color(QPalette::WindowText);
}

void TLabel::setFontColor(const QColor& colour) {
    setPaletteColour(QPalette::WindowText, colour);
}

QColor TLabel::color() const {
    return palette().color(QPalette::Window);
}

void TLabel::setColor(const QColor& colour) {
    setPaletteColour(QPalette::Window, colour);
}

void TLabel::setOpaque(bool opaque) {
    setAutoFillBackground(opaque);
    ownBackground();
}

// An opaque label on a solid, opaque colour fills its background itself, the same fill Qt
// would make, but not where a glyph's image over black covers it; on anything else
// (a translucent colour, a pattern, or no background) Qt fills as usual.
void TLabel::ownBackground() {
    bool own = autoFillBackground();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush& brush = palette().brush(group, backgroundRole());
        own = own && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255;
    }
    setAttribute(Qt::WA_OpaquePaintEvent, own);
}

void TLabel::setPaletteColour(QPalette::ColorRole role, const QColor& colour) {
    if (palette().color(role) == colour)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Active, role, colour);
    p.setColor(QPalette::Inactive, role, colour);
    p.setColor(QPalette::Disabled, role, colour);
    setPalette(p);
}

void TLabel::setAutoSize(bool on) {
    m_autoSize = on;
    fitIfAutoSize();
}

void TLabel::setFontSize(int points) {
    QFont f = font();
    f.setPointSize(points);
    setLabelFont(f);
}

void TLabel::setLabelFont(const QFont& f) {
    setFont(f);
    fitIfAutoSize();
}

void TLabel::changeEvent(QEvent* event) {
    // A new font makes new glyph images and a new layout. A new text colour only repaints
    // the images it draws (the lanes turning grey and back), and so does a background
    // turning from black to another colour and back (the alert's blink): the images over
    // black turn to ink on transparency, and back.
    if (event->type() == QEvent::PaletteChange)
        ownBackground();
    if (event->type() == QEvent::FontChange) {
        m_advances.clear();
        m_layoutDirty = true;
        forgetGlyphs();
        m_prepareAt = 0;
        if (!m_keptChars.isEmpty())
            m_prepare->start();
    }
    QWidget::changeEvent(event);
}

void TLabel::setKeptGlyphs(const QString& characters) {
    m_keptChars = characters;
    forgetGlyphs();
    m_prepareAt = 0;
    m_prepare->start();
}

bool TLabel::preparingGlyphs() const {
    return m_prepareAt < m_keptChars.size();
}

void TLabel::prepareStep() {
    // One image a step, so that a refresh tick due meanwhile waits for one glyph at most.
    while (preparingGlyphs()) {
        const QChar c = m_keptChars[m_prepareAt++];
        if (m_kept.contains(c))
            continue; // drawn already, or listed twice
        glyph(c);
        break;
    }
    if (preparingGlyphs())
        m_prepare->start();
}

namespace {
// Lays `shown` out: the left edge of each character and the end in `x`,
// characters side by side at their own advances (the scoreboard's fonts have tabular
// digits), each advance asked of `advance`.
template <typename Advance>
void layCharacters(const QString& shown, QVector<int>& x, Advance advance) {
    x.resize(shown.size() + 1);
    x[0] = 0;
    for (qsizetype i = 0; i < shown.size(); ++i)
        x[i + 1] = x[i] + advance(shown[i]);
}
} // namespace

void TLabel::layOut() const {
    if (!m_layoutDirty)
        return;
    const QFontMetrics fm(font());
    // Each advance is measured once per font.
    layCharacters(m_shown, m_x, [&](QChar c) {
        auto it = m_advances.constFind(c);
        if (it == m_advances.constEnd())
            it = m_advances.insert(c, fm.horizontalAdvance(c));
        return *it;
    });
    m_layoutDirty = false;
}

int TLabel::captionWidth(const QFont& font, const QString& caption) {
    const QFontMetrics fm(font);
    QVector<int> x;
    layCharacters(oneLine(caption), x, [&](QChar c) { return fm.horizontalAdvance(c); });
    return x.last();
}

void TLabel::forgetGlyphs() {
    m_kept.clear();
    m_rare.clear();
    m_direct.clear();
    m_keptBytes = 0;
    m_rareBytes = 0;
}

qsizetype TLabel::glyphCacheBytes() const {
    return m_keptBytes + m_rareBytes;
}

namespace {

// Images this large get pages of their own from the system, given back the moment the image
// goes: glyph images of a full screen come and go (a new size, the rare characters' bound),
// and through the heap they would leave holes that the process keeps.
constexpr qsizetype kOwnPagesBytes = 64 * 1024;

QImage glyphImage(QSize pixels) {
    const qsizetype perLine = qsizetype(pixels.width()) * 4;
    [[maybe_unused]] const qsizetype bytes = perLine * pixels.height(); // pages: Unix only
#ifdef Q_OS_UNIX
    if (bytes >= kOwnPagesBytes) {
        void* pages = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            struct Mapping {
                void* pages;
                size_t bytes;
            };
            // Fresh pages are zero: transparent already.
            return QImage(
                static_cast<uchar*>(pages), pixels.width(), pixels.height(), perLine,
                QImage::Format_ARGB32_Premultiplied,
                [](void* info) {
                    const auto* m = static_cast<Mapping*>(info);
                    ::munmap(m->pages, m->bytes);
                    delete m;
                },
                new Mapping{pages, size_t(bytes)});
        }
    }
#endif
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

namespace {

// Where in a pixel an opaque colour has a channel at full strength (a bit offset), or -1.
// Ink in that colour at coverage `a`, premultiplied, has `a` in that channel, and so does
// the ink blended over black: the coverage can be read back from it.
int fullChannel(QRgb colour) {
    if (qAlpha(colour) != 255)
        return -1;
    for (const int shift : {16, 8, 0})
        if (((colour >> shift) & 0xff) == 0xff)
            return shift;
    return -1;
}

// An image of ink over black as the same ink on transparency, for blending.
QImage onTransparency(const QImage& overBlack, QRgb colour) {
    const int full = fullChannel(colour);
    QImage image(overBlack.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(overBlack.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            to[x] = (from[x] & 0xffffff) | (((from[x] >> full) & 0xff) << 24);
    }
    return image;
}

} // namespace

bool TLabel::inkOverBlack(QRgb colour) const {
    return testAttribute(Qt::WA_OpaquePaintEvent) &&
           palette().color(backgroundRole()).rgba() == qRgb(0, 0, 0) && fullChannel(colour) >= 0 &&
           devicePixelRatioF() == 1.0;
}

void TLabel::paintInk(Glyph& g, QRgb colour, bool overBlack) {
    overBlack = overBlack && !g.blended && g.image.devicePixelRatio() == 1.0;
    if ((g.colour == colour && g.overBlack == overBlack) || g.image.isNull())
        return;
    // The image holds the glyph's coverage: as its alpha on transparency, over black in the
    // channel at full strength in its colour.
    const int from = g.overBlack ? fullChannel(g.colour) : 24;
    const qsizetype count = qsizetype(g.image.width()) * g.image.height();
    auto* pixel = reinterpret_cast<QRgb*>(g.image.bits());
    if (g.colour == colour) {
        // The same colour on another ground: the colour channels stay as they were drawn.
        if (overBlack) {
            // Only where the coverage stays readable; else the image stays to be blended.
            const int full = fullChannel(colour);
            for (qsizetype i = 0; i < count; ++i)
                if (QRgb(qAlpha(pixel[i])) != ((pixel[i] >> full) & 0xff)) {
                    g.blended = true;
                    return;
                }
            for (qsizetype i = 0; i < count; ++i)
                pixel[i] |= 0xff000000;
        } else {
            for (qsizetype i = 0; i < count; ++i)
                pixel[i] = (pixel[i] & 0xffffff) | (((pixel[i] >> from) & 0xff) << 24);
        }
    } else {
        // The same glyph in another colour is that colour at each pixel's coverage,
        // premultiplied; over black, opaque.
        const QRgb ground = overBlack ? 0xff000000 : 0;
        std::array<QRgb, 256> shade;
        for (int a = 0; a < 256; ++a)
            shade[a] = ground | qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour),
                                                   a * qAlpha(colour) / 255));
        for (qsizetype i = 0; i < count; ++i)
            pixel[i] = shade[(pixel[i] >> from) & 0xff];
    }
    g.image.reinterpretAsFormat(overBlack ? QImage::Format_RGB32
                                          : QImage::Format_ARGB32_Premultiplied);
    g.colour = colour;
    g.overBlack = overBlack;
}

const TLabel::Glyph& TLabel::glyph(QChar c) {
    const QRgb colour = fontColor().rgba();
    const bool overBlack = inkOverBlack(colour);
    if (auto it = m_kept.find(c); it != m_kept.end()) {
        paintInk(*it, colour, overBlack);
        return *it;
    }
    if (auto it = m_rare.find(c); it != m_rare.end()) {
        it->used = ++m_useClock;
        paintInk(*it, colour, overBlack);
        return *it;
    }
    if (auto it = m_direct.constFind(c); it != m_direct.constEnd())
        return *it;
    Glyph g = makeGlyph(c, colour);
    paintInk(g, colour, overBlack);
    const qsizetype bytes = g.image.sizeInBytes();
    if (m_keptChars.contains(c)) {
        m_keptBytes += bytes;
        return *m_kept.insert(c, std::move(g));
    }
    if (bytes > kRareGlyphBytes) {
        g.image = QImage();
        g.direct = true;
        return *m_direct.insert(c, std::move(g));
    }
    while (m_rareBytes + bytes > kRareGlyphBytes && !m_rare.isEmpty()) {
        auto oldest = m_rare.begin();
        for (auto it = m_rare.begin(); it != m_rare.end(); ++it)
            if (it->used < oldest->used)
                oldest = it;
        m_rareBytes -= oldest->image.sizeInBytes();
        m_rare.erase(oldest);
    }
    m_rareBytes += bytes;
    g.used = ++m_useClock;
    return *m_rare.insert(c, std::move(g));
}

TLabel::Glyph TLabel::makeGlyph(QChar c, QRgb colour) {
    ++m_made;
    // Drawn once with room around it (glyphs may reach beyond their advance), then cut
    // down to its ink, so that drawing and repainting it touch no more pixels than needed.
    const QFontMetrics fm(font());
    const int pad = fm.height() / 8 + 2;
    const qreal dpr = devicePixelRatioF();
    // A scratch image from the heap, which the next glyph's scratch takes over; the image
    // kept is the ink alone, on pages of its own.
    QImage image(QSize(fm.horizontalAdvance(c) + 2 * pad, fm.height()) * dpr,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font());
    p.setPen(QColor::fromRgba(colour));
    p.drawText(QPointF(pad, fm.ascent()), QString(c));
    p.end();
    QRect inkPixels;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < width && !qAlpha(line[first]))
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (!qAlpha(line[last]))
            --last;
        inkPixels |= QRect(first, y, last - first + 1, 1);
    }
    Glyph g;
    g.colour = colour;
    if (!inkPixels.isEmpty()) {
        g.image = glyphImage(inkPixels.size());
        const size_t lineBytes = size_t(inkPixels.width()) * 4;
        for (int y = 0; y < inkPixels.height(); ++y)
            std::memcpy(g.image.scanLine(y),
                        image.constScanLine(inkPixels.y() + y) + inkPixels.x() * 4, lineBytes);
        g.image.setDevicePixelRatio(dpr);
        // In label pixels, from the character's left edge.
        const QRectF ink(inkPixels.x() / dpr, inkPixels.y() / dpr, inkPixels.width() / dpr,
                         inkPixels.height() / dpr);
        g.ink = ink.toAlignedRect().translated(-pad, 0);
    }
    return g;
}

QSize TLabel::sizeHint() const {
    layOut();
    return QSize(m_x.last(), QFontMetrics(font()).height());
}

void TLabel::fitIfAutoSize() {
    if (m_autoSize)
        resize(sizeHint());
}

namespace {
// Qt's raster engine hands a blend of more than about a hundred lines to its thread pool
// and waits for it; for a glyph that costs more in waking threads than the blend itself.
// Bands of fewer lines are blended on this thread.
void drawBanded(QPainter& painter, QPoint at, const QImage& image) {
    constexpr int kBand = 64;
    if (image.devicePixelRatio() != 1.0 || image.height() <= kBand) {
        painter.drawImage(at, image);
        return;
    }
    for (int y = 0; y < image.height(); y += kBand)
        painter.drawImage(at + QPoint(0, y), image,
                          QRect(0, y, image.width(), qMin(kBand, image.height() - y)));
}
} // namespace

void TLabel::paintEvent(QPaintEvent* event) {
    layOut();
    const QRegion& dirty = event->region();
    // Each character's ink. The images are shared: a glyph made or dropped meanwhile (the
    // rare ones' bound) leaves them as they were until the paint ends.
    struct Ink {
        QRect at;
        QImage image;
        QRgb colour;
        qsizetype index;
        bool direct, overBlack, copied;
    };
    QVarLengthArray<Ink, 16> inks;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const Glyph& g = glyph(m_shown[i]);
        if (!g.ink.isEmpty())
            inks.append(
                {g.ink.translated(m_x[i], 0), g.image, g.colour, i, g.direct, g.overBlack, false});
    }
    // An image over black is copied where no other character's ink reaches into it: it
    // covers its rectangle by itself, and the background there needs no fill.
    QRegion ground = dirty;
    for (Ink& ink : inks) {
        if (!ink.overBlack || !dirty.intersects(ink.at))
            continue;
        ink.copied = std::none_of(inks.cbegin(), inks.cend(), [&](const Ink& other) {
            return &other != &ink && other.at.intersects(ink.at);
        });
        if (ink.copied)
            ground -= ink.at;
    }
    QPainter painter(this);
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        const QBrush& brush = palette().brush(backgroundRole());
        for (const QRect& r : ground)
            painter.fillRect(r, brush);
    }
    int ascent = -1; // the pen and font are set up for the first glyph drawn directly
    for (const Ink& ink : inks) {
        if (!dirty.intersects(ink.at))
            continue;
        if (ink.direct) {
            if (ascent < 0) {
                painter.setFont(font());
                painter.setPen(fontColor());
                ascent = QFontMetrics(font()).ascent();
            }
            painter.drawText(QPointF(m_x[ink.index], ascent), QString(m_shown[ink.index]));
        } else if (ink.copied || !ink.overBlack)
            drawBanded(painter, ink.at.topLeft(), ink.image);
        else // blended with the ink it overlaps
            drawBanded(painter, ink.at.topLeft(), onTransparency(ink.image, ink.colour));
    }
}

} // namespace tavrena
