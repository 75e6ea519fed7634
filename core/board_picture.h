#pragma once
// What the board shows, kept apart from the widgets that show it: for each lane the
// caption, the font colour, the background colour and whether it is shown, and the switch
// line's text and colour. The Board works the picture out; the window paints its labels
// from it, and the BoardDocument hands it on here at the end of every refresh and alert
// tick, for readers (the web feed) that take it from here and never change it. It notifies
// once per hand-over at most, and only when something shown changed.
// Limits: one picture, the newest; readers that want a history keep their own.

#include "core/colours.h"
#include "core/lane_state.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

namespace tavrena {

struct LanePicture {
    QString text; // the caption as the window shows it: one character per received byte
    Rgb color = colour::grey;
    Rgb background = colour::black;
    bool visible = true;
    LaneStatus status; // what the lane is doing, for readers that should not parse `text`
    bool operator==(const LanePicture&) const = default;
};

struct InfoPicture {
    QString text; // the switch line
    Rgb color = colour::silver;
    bool operator==(const InfoPicture&) const = default;
};

// What the link is doing, as /state names it (core/link_status.h): its kind, its state and
// the notice that goes with it; the window sets it, the Board never does.
struct LinkPicture {
    QString kind = QStringLiteral("none");
    QString state = QStringLiteral("closed");
    QString detail;
    bool operator==(const LinkPicture&) const = default;
};

// A lane's part in an event (--start-list): its climber and, once settled, its result.
struct LaneEvent {
    QString name; // empty: nobody runs in the lane in this heat
    QString team;
    bool hasResult = false;
    QString time;   // the time text of a finish; empty otherwise
    qint64 ms = -1; // of a finish; -1 otherwise
    QString status; // "finished", "false start", "did not finish"
    int place = 0;  // 1 or 2 once every running lane has a result; 0: none
    bool operator==(const LaneEvent&) const = default;
};

// The event's part of the picture; `on` is false without an event, and then none of it is
// shown or sent.
struct EventPicture {
    bool on = false;
    int number = 0; // the current heat, counted from 1
    int count = 0;  // heats in the start list
    QString round;
    std::array<LaneEvent, 2> lanes;
    // The results as /results.json gives them, made anew when they change (compared by
    // identity, never copied).
    std::shared_ptr<const QByteArray> resultsJson;
    bool operator==(const EventPicture&) const = default;
};

struct Picture {
    LanePicture a;
    LanePicture b;
    InfoPicture info;
    LinkPicture link;
    EventPicture event;
    bool operator==(const Picture&) const = default;
};

class BoardPicture : public QObject {
    Q_OBJECT
public:
    explicit BoardPicture(QObject* parent = nullptr) : QObject(parent) {}

    const Picture& current() const { return m_current; }
    // How many times what is shown has changed since the start.
    quint64 changes() const { return m_changes; }

    // Takes what the board shows now; emits `changed` when it differs from what it held.
    // The event's part is kept from setEvent(), whatever `shown` has there.
    void show(const Picture& shown);
    // The event's part of the picture, handed over at once when it changed.
    void setEvent(const EventPicture& event);

signals:
    void changed(const tavrena::Picture& picture);

private:
    Picture m_current;
    quint64 m_changes = 0;
};

} // namespace tavrena
