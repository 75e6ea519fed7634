#pragma once
// The board's state machine without widgets: the newest record of each lane (Data_A,
// Data_B), the lanes' colours, the staleness count (Stale_count), each lane's blink phase,
// the one tone flag both lanes share (Beep_ready), the lane display switches and a link's
// notice in the switch line's place. Every step says
// which parts of the picture it changed and, for the alert tick, which lane's red phase
// sounds the tone; the window paints the picture and sounds the tone, the web feed and the
// tests read the same picture.
// Limits: one record a lane (the newest); the captions follow the records at the refresh
// tick, the colours at once.

#include "core/board_picture.h"
#include "core/lane_state.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tavrena {

// The parts of the picture a step changed, as flags.
enum BoardChange : unsigned {
    kNothingChanged = 0,
    kLaneAChanged = 1,
    kLaneBChanged = 2,
    kInfoChanged = 4,
};

struct AlertStep {
    unsigned changed = kNothingChanged;
    char sound = '\0'; // 'A' or 'B': that lane's red phase sounds the alert tone now
};

class Board {
public:
    // As the board starts: a zero time in both lanes, grey until lane A's first record, an
    // empty switch line in silver, both lanes shown, the tone flag set.
    Board();

    const Picture& picture() const { return m_shown; }

    // A record from either link. It resets the staleness count and releases a held alert;
    // lane A's record brings both lanes' colours back after grey.
    unsigned take(QByteArrayView record);

    // Every 10 ms: the captions and the switch line from the records, and the staleness
    // count, which turns both lanes grey (and holds the alert) on the 102nd tick without a
    // record.
    unsigned refreshTick();

    // Every 500 ms: each marked lane's blink phase, lane A's step before lane B's. Once
    // the lanes have turned grey neither lane blinks nor sounds until a record comes.
    AlertStep alertTick();

    // The lane display switches: a hidden lane keeps its state and never sounds.
    unsigned toggleLane(char letter);
    // Both lanes shown, as the size adaptation leaves them.
    unsigned showBothLanes();

    // A text shown in red in the switch line's place from the next refresh tick on, while
    // a link waits for its port; an empty text gives the place back to the switch line, in
    // the colour it had.
    unsigned setLinkNotice(const QString& notice);
    const QString& linkNotice() const { return m_notice; }

    // The scoreboard variables, read under the names the callers know them by.
    const QByteArray& recordA() const { return Data_A; }
    const QByteArray& recordB() const { return Data_B; }
    // Refresh ticks since the last record, in 0 to 101.
    qint32 staleCount() const { return Stale_count; }
    bool toneReady() const { return Beep_ready; }
    // True from the lanes turning grey until the next record.
    bool alertHeld() const { return m_alertHeld; }

private:
    unsigned holdAlert();

    // The scoreboard's variables under their own names.
    QByteArray Data_A;      // lane A's newest record, whole; "APL_00'00\"000" until the first
    QByteArray Data_B;      // lane B's, likewise from "BPL_00'00\"000"
    qint32 Stale_count = 0; // refresh ticks since the last record of either lane
    bool Beep_ready = true; // the one tone flag both lanes' alerts share
    // The board's own state beside them.
    bool m_coloured = false;
    bool m_alertHeld = false;
    Rgb m_switchColour;
    QString m_notice;
    lane_state::LaneWatch m_watchA{'A'};
    lane_state::LaneWatch m_watchB{'B'};
    Picture m_shown;
};

} // namespace tavrena
