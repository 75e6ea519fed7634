#pragma once
// A one-line caption as the scoreboard needs it: left-aligned at the top, no wrap, text
// and background colours through the palette, and an auto-size switch under which every
// caption or font change resizes the label to its text at once.
//
// Setters skip equal values, so writing the same caption or colour on every tick causes
// no repaint. A changed caption repaints only the ink of the characters that changed or
// moved, and each character is drawn from an image of its glyph: Qt draws glyphs this large
// as outlines every time, which would cost a lane's 213 px digits several percent of a core
// at a hundred changes a second. One image a character, in the text colour; a new text
// colour (a lane turning grey and back) repaints the image in place from its alpha, which
// costs a small part of drawing it anew and no memory.
// An opaque label paints its own background. On black, in a text colour with a channel at
// full strength (the lanes' yellow and lime), a glyph's image is its ink over black, opaque:
// copied into place rather than blended, and the background is filled only where no such
// copy covers the repainted area. The pixels are those of the ink blended on black; the
// coverage stays readable from that channel for a new colour or background.
// The label is told which characters it shows all the time (a lane's letter, digits and
// time marks): their images are made as soon as a font is set, one at a time while the
// event loop is idle, so that the first record after a size change does not wait for
// them, and kept while the font stays. Any other character shares kRareGlyphBytes, least
// recently used out; a glyph too large for it is drawn directly. Large images take pages of
// their own from the system and give them back when they go, so that no text makes the
// process grow by more than that bound, at any size.
// Limits: one line only (line breaks in a caption show as blanks); no rich text.

#include "core/board_picture.h"

#include <QByteArrayView>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>

class QTimer;

namespace tavrena {

// Bytes of glyph images a label keeps for characters or colours outside its kept set.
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
    void setOpaque(bool opaque);

    // Shows a lane or the switch line as the board's picture has it: caption, colours and,
    // for a lane, whether it is shown.
    void paintFrom(const LanePicture& lane);
    void paintFrom(const InfoPicture& line);

    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    int fontSize() const { return font().pointSize(); }
    void setFontSize(int points);
    void setLabelFont(const QFont& font);

    // The characters the label shows all the time: their images are made once a font is
    // set (while the event loop is idle) and kept while the font stays.
    void setKeptGlyphs(const QString& characters);
    // True while images of the kept set are still to be made for the present font.
    bool preparingGlyphs() const;

    // Bytes held by the glyph images kept now, and how many images were made so far.
    qsizetype glyphCacheBytes() const;
    quint64 glyphsMade() const { return m_made; }

    // The width of `caption` in `font` as a label lays it out: characters side by side at
    // their own advances.
    static int captionWidth(const QFont& font, const QString& caption);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitIfAutoSize();
    void setPaletteColour(QPalette::ColorRole role, const QColor& colour);
    void ownBackground();
    struct Glyph {
        QImage image;           // the glyph's ink in `colour`, on transparency or over black
        QRect ink;              // where it goes, from the character's left edge and the label's top
        QRgb colour = 0;        // the colour the image is in now
        bool overBlack = false; // the image is the ink over opaque black (RGB32): copied
        bool blended = false;   // its coverage cannot be read back over black: never copied
        bool direct = false;    // no image kept: drawn as text each time
        quint64 used = 0;       // for a rare one: when it was last asked for
    };
    void layOut() const;
    // True while glyphs in `colour` are kept as their ink over black.
    bool inkOverBlack(QRgb colour) const;
    // The glyph in the text colour, over black where the label paints it so; an image in
    // another colour or on another ground is repainted in place.
    const Glyph& glyph(QChar c);
    Glyph makeGlyph(QChar c, QRgb colour);
    static void paintInk(Glyph& g, QRgb colour, bool overBlack);
    void forgetGlyphs();
    void prepareStep();

    QString m_caption;
    QString m_shown; // the caption on one line: line breaks as blanks
    // Derived from the caption and the font, worked out when first needed.
    mutable QVector<int> m_x; // left edge of each shown character, and the end
    mutable bool m_layoutDirty = true;
    // For the current font, one image a character: the kept set, rare ones (bounded), and
    // rare ones drawn directly (their ink only).
    QHash<QChar, Glyph> m_kept;
    QHash<QChar, Glyph> m_rare;
    QHash<QChar, Glyph> m_direct;
    qsizetype m_keptBytes = 0;
    qsizetype m_rareBytes = 0;
    quint64 m_useClock = 0;
    quint64 m_made = 0;
    QString m_keptChars;
    QTimer* m_prepare = nullptr;          // makes the kept set one image at a time
    qsizetype m_prepareAt = 0;            // the next of the kept characters to make
    mutable QHash<QChar, int> m_advances; // for the current font
    bool m_autoSize = false;
};

} // namespace tavrena
