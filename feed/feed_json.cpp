#include "feed/feed_json.h"

namespace tavrena {

using namespace Qt::StringLiterals;

QByteArray colourText(Rgb colour) {
    return '#' + QByteArray::number(colour & 0xFFFFFFu, 16).rightJustified(6, '0');
}

QByteArray jsonString(const QString& text) {
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F)
                out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            else
                out += QString(c).toUtf8();
        }
    }
    out += '"';
    return out;
}

namespace {
QByteArray laneJson(const LanePicture& lane) {
    return "{\"text\":" + jsonString(lane.text) + ",\"color\":\"" + colourText(lane.color) +
           "\",\"background\":\"" + colourText(lane.background) +
           "\",\"visible\":" + (lane.visible ? "true" : "false") + ",\"state\":\"" +
           lane_state::name(lane.status.state) +
           "\",\"ms\":" + (lane.status.ms ? QByteArray::number(*lane.status.ms) : "null"_ba) + '}';
}
} // namespace

QByteArray pictureJson(const Picture& picture) {
    return "{\"A\":" + laneJson(picture.a) + ",\"B\":" + laneJson(picture.b) +
           ",\"info\":{\"text\":" + jsonString(picture.info.text) + ",\"color\":\"" +
           colourText(picture.info.color) + "\"}}";
}

QByteArray pictureEvent(const Picture& picture) {
    return "data: " + pictureJson(picture) + "\n\n";
}

} // namespace tavrena
