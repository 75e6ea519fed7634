#pragma once
// A one-line caption as the scoreboard needs it: left-aligned at the top, no wrap, text
// and background colours through the palette, and an auto-size switch under which every
// caption or font change resizes the label to its text at once.
//
// Setters skip equal values, so writing the same caption or colour on every tick causes
// no repaint. A changed caption repaints only the ink of the characters that changed or
// moved, and each character is drawn from an image of its glyph made once per font and
// colour: Qt draws glyphs this large as outlines every time, which would cost a lane's
// 213 px digits several percent of a core at a hundred changes a second. The images of the
// characters ordinary captions use (digits, lane letters, marks) are kept for good; those
// of any other character share a bound of kRareGlyphBytes, least recently used out, and a
// glyph too large for it is drawn directly, so no text can make the images grow further.
// Limits: one line only (line breaks in a caption show as blanks); no rich text.

#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>

namespace tavrena {

// Bytes of glyph images a label keeps for characters outside the ordinary set.
inline constexpr qsizetype kRareGlyphBytes = 4 * 1024 * 1024;

class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);
    // Bytes of a record, one character per byte in the board's 8-bit character set
    // (Windows-1250: 0xE8 is "č"), so that no byte is lost.
    void setCaptionBytes(QByteArrayView bytes);

    QColor fontColor() const;
    void setFontColor(const QColor& colour);

    // Background colour; only drawn while the label is opaque.
    QColor color() const;
    void setColor(const QColor& colour);
    void setOpaque(bool opaque) { setAutoFillBackground(opaque); }

    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    int fontSize() const { return font().pointSize(); }
    void setFontSize(int points);
    void setLabelFont(const QFont& font);

    // Bytes held by the glyph images kept now.
    qsizetype glyphCacheBytes() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitIfAutoSize();
    void setPaletteColour(QPalette::ColorRole role, const QColor& colour);
    struct Glyph {
        QImage image;        // the glyph's ink in the text colour, on transparency
        QRect ink;           // where it goes, from the character's left edge and the label's top
        bool direct = false; // no image kept: drawn as text each time
        quint64 used = 0;    // for a rare character: when it was last asked for
    };
    void layOut() const;
    const Glyph& glyph(QChar c);
    Glyph makeGlyph(QChar c) const;
    void forgetGlyphs();

    QString m_caption;
    QString m_shown; // the caption on one line: line breaks as blanks
    // Derived from the caption and the font, worked out when first needed.
    mutable QVector<int> m_x; // left edge of each shown character, and the end
    mutable bool m_layoutDirty = true;
    // For the current font and text colour: ordinary characters, rare ones (bounded), and
    // rare ones drawn directly (their ink only).
    QHash<QChar, Glyph> m_glyphs;
    QHash<QChar, Glyph> m_rare;
    QHash<QChar, Glyph> m_direct;
    qsizetype m_rareBytes = 0;
    quint64 m_useClock = 0;
    QColor m_glyphColour;                 // the text colour of the images above
    mutable QHash<QChar, int> m_advances; // for the current font
    bool m_autoSize = false;
};

} // namespace tavrena
