#include "feed/feed_page.h"

#include "core/designed_layout.h"

#include "feed_files.h"

#include <QFile>

namespace tavrena {

using namespace Qt::StringLiterals;

namespace {
// The page is three files (resources/feed): the document, its style and its script, built
// into the program. The layout's figures come from the designed places (@LAYOUT@ in the style,
// @DESIGN@ in the script), so that the page stands where the window's labels stand; the
// picture of the moment goes in at @PICTURE@.
// Each lane holds one span a character; a change rewrites only the characters that changed,
// and the digits are fitted to the lane again only when the caption's length or the window's
// size changes (the digits are all of one width). A digit is a strip of the ten digits, drawn
// once, that its cell shows one of: a running time only moves strips (the compositor's work),
// it draws nothing anew. A digit's own character stays in the page's text, unshown. Layout and
// paint stay inside each lane. While nothing comes, nothing runs but the one timer that
// notices silence.

// `value` of `whole` as a CSS percentage.
QByteArray percent(int value, int whole) {
    return QByteArray::number(100.0 * value / whole, 'f', 3) + '%';
}

// A rectangle of the designed client area as the CSS of its element.
QByteArray placed(const char* selector, const QRect& r, bool sized) {
    QByteArray css = QByteArray(selector) + " { left: " + percent(r.x(), kClientWidth) +
                     "; top: " + percent(r.y(), kClientHeight);
    if (sized)
        css += "; width: " + percent(r.width(), kClientWidth) +
               "; height: " + percent(r.height(), kClientHeight);
    return css + "; }\n";
}

// Where the lanes and the switch line stand, in the page's CSS.
QByteArray layoutCss() {
    return placed("#A", kLabel1Rect, true) + placed("#B", kLabel2Rect, true) +
           placed("#info", kLabelInfoRect, false);
}

// The figures the page's script scales from.
QByteArray designJson() {
    return "{\"width\":" + QByteArray::number(kClientWidth) +
           ",\"height\":" + QByteArray::number(kClientHeight) +
           ",\"laneWidth\":" + QByteArray::number(kLabel1Rect.width()) +
           ",\"laneHeight\":" + QByteArray::number(kLabel1Rect.height()) + ",\"digits\":" +
           QByteArray::number(double(kLaneFontPixels) / kLabel1Rect.height(), 'g', 6) +
           ",\"info\":" + QByteArray::number(kSwitchLineFontPixels) +
           ",\"nameMax\":" + QByteArray::number(kNameMaxPixels) +
           ",\"nameIndent\":" + QByteArray::number(kNameIndent) + '}';
}
} // namespace

QByteArray feedPage(const QByteArray& pictureJson, PageKind kind) {
    // Inside a script element only "</" could end it early; "<" occurs only in JSON strings,
    // where \u003c is the same character.
    QByteArray json = kind == PageKind::File ? "null"_ba : pictureJson;
    json.replace('<', "\\u003c");
    QByteArray page(embedded::kPageHtml);
    page.replace("@WALL@", kind == PageKind::Test
                               ? "<div id=\"wall\">"_ba + embedded::kTestWallSvg + "</div>\n"
                               : QByteArray());
    page.replace("@STYLE@", QByteArray(embedded::kPageCss).replace("@LAYOUT@", layoutCss()));
    QByteArray script(embedded::kPageJs);
    script.replace("@DESIGN@", designJson());
    script.replace("@FILE@",
                   kind == PageKind::File ? "{\"board\":\""_ba + kOverlayBoard + "\"}" : "null"_ba);
    page.replace("@SCRIPT@", script);
    page.replace("@PICTURE@", json);
    return page;
}

QStringList narrowFontCandidates() {
    return {QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSansNarrow-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/liberation/LiberationSansNarrow-Bold.ttf")};
}

QByteArray loadNarrowFont(const QStringList& candidates) {
    for (const QString& path : candidates) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return {};
}

} // namespace tavrena
