/*
 * Draws a single line of text from cached glyph images and repaints only the part a new caption
 * changes. A caption is flattened to one line, compared with the text on show and measured into x
 * positions; painting then places one image per character at those positions. Positions and images
 * depend on the font and text colour, so a change of either discards both, and they are rebuilt
 * when next needed. With auto-size on, caption and font changes also resize the widget.
 */
#include "app/tlabel.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace tavrena {

namespace {
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
}

TLabel::TLabel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

namespace {
// Swaps one character for one, so the length stays the same; "\r\n" becomes two spaces.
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
    const QString shown = oneLine(caption);
    qsizetype same = 0;
    const qsizetype shorter = qMin(shown.size(), m_shown.size());
    while (same < shorter && shown[same] == m_shown[same])
        ++same;
    // The old text must be laid out before m_shown is replaced: its end and the x of the first
    // differing character bound what has to be erased. From "A 00'01" to "A 00'02", same is 6, so
    // the first six characters lie outside the band, apart from the padding.
    layOut();
    const int oldEnd = m_x.isEmpty() ? 0 : m_x.last();
    const int fromOld = m_x.value(same, oldEnd);
    m_caption = caption;
    m_shown = shown;
    m_layoutDirty = true;
    if (m_autoSize) {
        fitIfAutoSize();
        update();
        return;
    }
    layOut();
    // Glyphs may reach a little beyond their advance; widen the dirty band to cover that.
    const int pad = glyphPad();
    const int from = qMax(0, qMin(fromOld, m_x.value(same, m_x.last())) - pad);
    // The farther of the two ends, so that a shorter caption also clears the tail of the longer
    // one.
    const int to = qMax(oldEnd, m_x.last()) + pad;
    // Only the band the glyphs are drawn in: a lane label is taller than its text.
    update(QRect(from, 0, to - from, QFontMetrics(font()).height()));
}

void TLabel::setCaptionBytes(QByteArrayView bytes) {
    // Latin-1 maps each byte to one character, so no byte sequence is invalid here.
    setCaption(QString::fromLatin1(bytes.data(), bytes.size()));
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
    // An equal colour stops here, sparing the palette change that would empty the glyph cache.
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
    // A new font or text colour makes new glyph images and a new layout.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        m_glyphs.clear();
        m_layoutDirty = true;
    }
    QWidget::changeEvent(event);
}

void TLabel::layOut() {
    if (!m_layoutDirty)
        return;
    const QFontMetrics fm(font());
    // One entry more than there are characters: the last is the end of the text, and an empty text
    // still has the single entry 0.
    m_x.resize(m_shown.size() + 1);
    // Each character's place from the advance of all before it, so kerning is kept.
    for (qsizetype i = 0; i <= m_shown.size(); ++i)
        m_x[i] = i == 0 ? 0 : fm.horizontalAdvance(m_shown.left(i));
    m_layoutDirty = false;
}

int TLabel::glyphPad() const {
    return QFontMetrics(font()).height() / 8 + 2;
}

// The image has glyphPad() of room on both sides, so the caller draws it that much left of the
// character's x. The reference points into the cache; use it before the next call.
const QImage& TLabel::glyph(QChar c) {
    auto it = m_glyphs.constFind(c);
    if (it != m_glyphs.constEnd())
        return *it;
    const QFontMetrics fm(font());
    const int pad = glyphPad();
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
    return *m_glyphs.insert(c, image);
}

QSize TLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(QRect(), kTextFlags, m_shown);
    // An empty caption keeps the height of one line.
    return QSize(r.width(), qMax(r.height(), fm.height()));
}

void TLabel::fitIfAutoSize() {
    if (m_autoSize)
        resize(sizeHint());
}

void TLabel::paintEvent(QPaintEvent* event) {
    layOut();
    QPainter painter(this);
    const QRect dirty = event->rect();
    const int pad = glyphPad();
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const int left = m_x[i] - pad;
        const int right = m_x[i + 1] + pad;
        // Tested with the padding included, so a neighbour whose overhang reaches into the dirty
        // area is drawn again too.
        if (right < dirty.left() || left > dirty.right())
            continue;
        painter.drawImage(QPoint(left, 0), glyph(m_shown[i]));
    }
}

} // namespace tavrena
