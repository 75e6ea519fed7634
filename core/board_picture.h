#pragma once
// What the board shows, kept apart from the widgets that show it: for each lane the
// caption, the font colour, the background colour and whether it is shown, and the switch
// line's text and colour. The Board works the picture out; the window paints its labels
// from it and hands it on here at the end of every refresh and alert tick, for readers
// (the web feed) that take it from here and never change it. It notifies once per
// hand-over at most, and only when something shown changed.
// Limits: one picture, the newest; readers that want a history keep their own.

#include "core/colours.h"
#include "core/lane_state.h"

#include <QObject>
#include <QString>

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

struct Picture {
    LanePicture a;
    LanePicture b;
    InfoPicture info;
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
    void show(const Picture& shown);

signals:
    void changed(const tavrena::Picture& picture);

private:
    Picture m_current;
    quint64 m_changes = 0;
};

} // namespace tavrena
