#pragma once
// An event on the board (--start-list): each lane's climber and team in smaller type in the
// band under its digits' baseline (which digits never use), the heat's number and round in the
// control row, the results as the device settles them, written to the results file
// (--results) before the next record is shown, the winner's place and "chybný start".
//
// Page Down and Page Up move the heat. Without an event nothing of this exists, and the board
// is as it always was.
//
// Limits: the names' type follows the band the lane's font leaves under its baseline (a
// fifth of the font's size), at most kMaxNamePixels; a name too long for the lane is elided.
// The heat line has the control row's room between the display switches and the LAN button
// (about 60 pixels in the designed window): "Rozběh " is left out where "Rozběh 16/20" does
// not fit, a round too long is elided, and the whole line is the label's tooltip.

#include "core/competition.h"
#include "core/designed_layout.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

class QLabel;

namespace tavrena {

class ResultsFile;
class TForm1;
class TLabel;

class EventView : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxNamePixels = kNameMaxPixels;

    // Shows `competition` on `form`; appends results to `results` when given.
    EventView(TForm1* form, event::Competition competition, std::unique_ptr<ResultsFile> results);
    ~EventView() override;

    const event::Competition& competition() const { return m_competition; }
    // The texts the operator sees: each lane's name line and the heat line.
    QString nameLine(int lane) const;
    QString heatLine() const;
    // The heat line as the control row shows it: fitted to its room, "Rozběh " left out
    // where the room is too narrow for it.
    QString heatShown() const;
    // The notice once the results file has stopped; empty while it runs or without one.
    QString resultsNotice() const { return m_notice; }

    // A record taken in; results it settles are written before this returns.
    void take(QByteArrayView record);
    // Every refresh tick: a finish that has held long enough with no record of its lane.
    void tick();
    // Page Down, Page Up.
    void nextHeat();
    void previousHeat();

signals:
    // What the event shows changed (a result, a heat).
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write(const event::Competition::Taken& taken);
    void show();
    void place();
    void resultsStopped(const QString& reason);

    TForm1* m_form;
    event::Competition m_competition;
    std::unique_ptr<ResultsFile> m_results;
    QElapsedTimer m_clock;
    std::array<QLabel*, 2> m_names{};
    QLabel* m_heat = nullptr;
    QString m_notice;
};

} // namespace tavrena
