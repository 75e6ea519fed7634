#pragma once
// The device simulator's records and scenarios, kept apart from its input and output so
// that tests can check them against the scoreboard's own reading of a record.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <random>

namespace tavrena::sim {

enum Switch { ABottom, BBottom, ATop, BTop, Start, Reset, Mode, SwitchCount };
using Switches = std::array<bool, SwitchCount>;

// "MM'SS\"mmm" for a time in milliseconds (minutes wrap at 100).
QByteArray timeText(qint64 ms);

// A status record laid out as the device sends it: lane letter, 'P', 'O' for alert or 'L',
// '_', the time text, seven switch flags ('A' closed, '-' open), two filler bytes and the
// device ID: 23 bytes.
QByteArray record(char lane, bool alert, qint64 ms, const Switches& switches, char id);

enum class Scenario { Race, FalseStart, Switches, Silence, Garbage };
bool scenarioFromName(const QString& name, Scenario& out);

// What the device sends at one moment: zero or more records (or, for garbage, any bytes).
class Device {
public:
    Device(Scenario scenario, char id, quint32 seed);
    // The records to send at `ms` since the start.
    QList<QByteArray> at(qint64 ms);
    // For garbage: whether this chunk should be sent without a line feed on a serial line.
    bool lastWasUnterminated() const { return m_unterminated; }
    // Race and false start: one heat for each entry, with only the lanes marked true
    // climbing (a lane that does not run stays on its pad at zero); after the last heat the
    // device sends nothing and finished() is true. Without it the heats never end.
    void setHeats(const QList<std::array<bool, 2>>& heats);
    bool finished() const { return m_finished; }

private:
    QList<QByteArray> race(qint64 ms, bool falseStart);
    QList<QByteArray> switches(qint64 ms) const;
    QList<QByteArray> garbage();
    void newHeat();

    Scenario m_scenario;
    char m_id;
    std::mt19937 m_random;
    qint64 m_heatStart = 0;
    qint64 m_finishA = 0;
    qint64 m_finishB = 0;
    bool m_falseLaneA = true;
    bool m_unterminated = false;
    QList<std::array<bool, 2>> m_heats;
    qsizetype m_heat = 0;
    bool m_finished = false;
};

// A device driven by hand, key by key, for rehearsals: each step at `ms` since the start.
class HandDevice {
public:
    explicit HandDevice(char id) : m_id(id) {}
    void ready();                  // both climbers on their bottom pads, times at zero
    void start(qint64 ms);         // the start signal: both times run
    void top(int lane, qint64 ms); // 0: A, 1: B; the lane's time stops
    void falseStart(int lane);     // the lane carries the alert mark until the reset
    void reset(qint64 ms);         // the reset switch closed for kResetMs, times at zero
    QList<QByteArray> at(qint64 ms);

private:
    char m_id;
    bool m_ready = false;
    qint64 m_startMs = -1; // -1: not started
    std::array<qint64, 2> m_topMs{-1, -1};
    std::array<bool, 2> m_alert{};
    qint64 m_resetUntil = -1;
};

// One race heat, in milliseconds from its start.
inline constexpr qint64 kReadyMs = 2000;       // both climbers on their bottom pads
inline constexpr qint64 kStartPulseMs = 300;   // the start switch closed
inline constexpr qint64 kHoldMs = 4000;        // final times held after the slower lane
inline constexpr qint64 kResetMs = 500;        // the reset switch closed
inline constexpr qint64 kSilenceSendMs = 1500; // silence: records only this long

} // namespace tavrena::sim
