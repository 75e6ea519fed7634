#include "window/tlabel.h"

#include "core/charset.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace tavrena {

TLabel::TLabel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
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
    // A new font makes new glyph images and a new layout; a new colour new images.
    if (event->type() == QEvent::FontChange) {
        m_advances.clear();
        m_layoutDirty = true;
    }
    // The images hold only the text colour, so a new background (the alert's blink) keeps
    // them: remaking a full screen's glyphs twice a second would cost more than drawing.
    if (event->type() == QEvent::FontChange ||
        (event->type() == QEvent::PaletteChange && fontColor() != m_glyphColour)) {
        forgetGlyphs();
        m_glyphColour = fontColor();
    }
    QWidget::changeEvent(event);
}

void TLabel::layOut() const {
    if (!m_layoutDirty)
        return;
    const QFontMetrics fm(font());
    m_x.resize(m_shown.size() + 1);
    m_x[0] = 0;
    // Characters side by side at their own advances (the scoreboard's fonts have tabular
    // digits); each advance is measured once per font.
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        auto it = m_advances.constFind(m_shown[i]);
        if (it == m_advances.constEnd())
            it = m_advances.insert(m_shown[i], fm.horizontalAdvance(m_shown[i]));
        m_x[i + 1] = m_x[i] + *it;
    }
    m_layoutDirty = false;
}

namespace {
// The characters of ordinary captions: lane letters, digits and the marks of a time.
bool ordinary(QChar c) {
    static const QString set = QStringLiteral("AB 0123456789'\":.,-");
    return set.contains(c);
}
} // namespace

void TLabel::forgetGlyphs() {
    m_glyphs.clear();
    m_rare.clear();
    m_direct.clear();
    m_rareBytes = 0;
}

qsizetype TLabel::glyphCacheBytes() const {
    qsizetype bytes = m_rareBytes;
    for (const Glyph& g : m_glyphs)
        bytes += g.image.sizeInBytes();
    return bytes;
}

const TLabel::Glyph& TLabel::glyph(QChar c) {
    if (auto it = m_glyphs.constFind(c); it != m_glyphs.constEnd())
        return *it;
    if (auto it = m_rare.find(c); it != m_rare.end()) {
        it->used = ++m_useClock;
        return *it;
    }
    if (auto it = m_direct.constFind(c); it != m_direct.constEnd())
        return *it;
    Glyph g = makeGlyph(c);
    if (ordinary(c))
        return *m_glyphs.insert(c, g);
    const qsizetype bytes = g.image.sizeInBytes();
    if (bytes > kRareGlyphBytes) {
        g.image = QImage();
        g.direct = true;
        return *m_direct.insert(c, g);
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
    return *m_rare.insert(c, g);
}

TLabel::Glyph TLabel::makeGlyph(QChar c) const {
    // Drawn once with room around it (glyphs may reach beyond their advance), then cut
    // down to its ink, so that drawing and repainting it touch no more pixels than needed.
    const QFontMetrics fm(font());
    const int pad = fm.height() / 8 + 2;
    const qreal dpr = devicePixelRatioF();
    QImage image(QSize(fm.horizontalAdvance(c) + 2 * pad, fm.height()) * dpr,
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font());
    p.setPen(fontColor());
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
    if (!inkPixels.isEmpty()) {
        g.image = image.copy(inkPixels);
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
    QPainter painter(this);
    int ascent = -1; // the pen and font are set up for the first glyph drawn directly
    const QRegion& dirty = event->region();
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const Glyph& g = glyph(m_shown[i]);
        const QRect at = g.ink.translated(m_x[i], 0);
        if (g.ink.isEmpty() || !dirty.intersects(at))
            continue;
        if (g.direct) {
            if (ascent < 0) {
                painter.setFont(font());
                painter.setPen(fontColor());
                ascent = QFontMetrics(font()).ascent();
            }
            painter.drawText(QPointF(m_x[i], ascent), QString(m_shown[i]));
        } else
            drawBanded(painter, at.topLeft(), g.image);
    }
}

} // namespace tavrena
