/*
 * Joins strings into the JSON text of a picture, keeping no state between calls. pictureJson
 * writes the root object and has laneJson write each lane, with eventJson's fields inside it while
 * an event is on; pictureEvent frames the result for the stream. Free text passes through
 * jsonString for escaping, while colours, numbers and lane state names go in as they are.
 */
#include "feed/feed_json.h"

namespace tavrena {

using namespace Qt::StringLiterals;

QByteArray colourText(Rgb colour) {
    // The mask keeps the number to six hex digits and the padding restores leading zeros: 0x0000FF
    // gives "ff", then "0000ff".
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
// With an event, the lane's climber and result (null when none).
QByteArray eventJson(const LaneEvent& e) {
    QByteArray out = ",\"athlete\":";
    // An empty name stands for no climber, and the team is then left out too.
    out += e.name.isEmpty()
               ? QByteArray("null")
               : "{\"name\":" + jsonString(e.name) + ",\"team\":" + jsonString(e.team) + '}';
    out += ",\"result\":";
    if (!e.hasResult)
        return out + "null";
    // An empty time, a negative ms and a place of 0 each become null; the status is sent in every
    // result.
    return out + "{\"time\":" + (e.time.isEmpty() ? QByteArray("null") : jsonString(e.time)) +
           ",\"ms\":" + (e.ms < 0 ? QByteArray("null") : QByteArray::number(e.ms)) +
           ",\"status\":" + jsonString(e.status) +
           ",\"place\":" + (e.place ? QByteArray::number(e.place) : QByteArray("null")) + '}';
}

QByteArray laneJson(const LanePicture& lane, const EventPicture& event, int index) {
    return "{\"text\":" + jsonString(lane.text) + ",\"color\":\"" + colourText(lane.color) +
           "\",\"background\":\"" + colourText(lane.background) +
           "\",\"visible\":" + (lane.visible ? "true" : "false") + ",\"state\":\"" +
           lane_state::name(lane.status.state) +
           "\",\"ms\":" + (lane.status.ms ? QByteArray::number(*lane.status.ms) : "null"_ba) +
           (event.on ? eventJson(event.lanes[size_t(index)]) : QByteArray()) + '}';
}
} // namespace

QByteArray pictureJson(const Picture& picture) {
    const EventPicture& e = picture.event;
    QByteArray out = "{\"A\":" + laneJson(picture.a, e, 0) + ",\"B\":" + laneJson(picture.b, e, 1) +
                     ",\"info\":{\"text\":" + jsonString(picture.info.text) + ",\"color\":\"" +
                     colourText(picture.info.color) + "\"}";
    out += ",\"link\":{\"kind\":" + jsonString(picture.link.kind) +
           ",\"state\":" + jsonString(picture.link.state) +
           ",\"detail\":" + jsonString(picture.link.detail) + '}';
    // Without an event the key is missing altogether, not null.
    if (e.on)
        out += ",\"heat\":{\"number\":" + QByteArray::number(e.number) +
               ",\"round\":" + jsonString(e.round) + ",\"count\":" + QByteArray::number(e.count) +
               '}';
    return out + '}';
}

QByteArray pictureEvent(const Picture& picture) {
    // The empty line ends the message; line breaks inside texts are already escaped, so they
    // cannot cut it short.
    return "data: " + pictureJson(picture) + "\n\n";
}

} // namespace tavrena
