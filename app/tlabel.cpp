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

void TLabel::setCaption(const QString& caption) {
    if (caption == m_caption)
        return;
    const QFontMetrics fm(font());
    qsizetype same = 0;
    const qsizetype shorter = qMin(caption.size(), m_caption.size());
    while (same < shorter && caption[same] == m_caption[same])
        ++same;
    const int oldWidth = fm.horizontalAdvance(m_caption);
    m_caption = caption;
    if (m_autoSize) {
        fitIfAutoSize();
        update();
        return;
    }
    // Glyphs may reach a little beyond their advance; widen the dirty band to cover that.
    const int slack = fm.height() / 8 + 2;
    const int from = qMax(0, fm.horizontalAdvance(m_caption.left(same)) - slack);
    const int to = qMax(oldWidth, fm.horizontalAdvance(m_caption)) + slack;
    update(QRect(from, 0, to - from, height()));
}

void TLabel::setCaptionBytes(QByteArrayView bytes) {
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

QSize TLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(QRect(), kTextFlags, m_caption);
    return QSize(r.width(), qMax(r.height(), fm.height()));
}

void TLabel::fitIfAutoSize() {
    if (m_autoSize)
        resize(sizeHint());
}

void TLabel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.setPen(fontColor());
    painter.setFont(font());
    painter.drawText(rect(), kTextFlags, m_caption);
}

} // namespace tavrena
