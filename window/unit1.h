#pragma once
// The scoreboard's one window: the controls of the designed layout, the scoreboard state
// and every handler. Handlers are bound through the error-dialog guard, so none lets an
// exception into Qt's event loop; tests call them directly instead of waiting for timers.
// The handlers live in files named after their subsystem: unit1_intake, unit1_serial,
// unit1_lan, unit1_refresh, unit1_alert, unit1_fit and unit1_close; the start from the
// command line, the recording's notice and the opening place in unit1_start, unit1_recording
// and unit1_place. What the board shows is the Board's, inside a BoardDocument: the labels
// paint the parts its signals name, the tone sounds when it says so, and the web feed reads
// the picture it hands over at the end of every tick. The links are the link controller's
// (link/link_controller.h): the serial and LAN handlers hand it their events, and it hands
// records and notices back (unit1_intake).

#include "core/board.h"
#include "core/board_document.h"
#include "core/board_picture.h"
#include "link/link_controller.h"
#include "window/scoreboard_state.h"

#include <QByteArrayView>
#include <QColor>
#include <QElapsedTimer>
#include <QProperty>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace tavrena {

class FullScreenBoard;
class TLabel;
struct StartOptions;
class TSdpoSerial;
class TLUDPComponent;
class TLSocket;
class Tone;
class Recorder;
class ResultsFile;
class EventView;
namespace event {
class Competition;
}

// What a close request becomes: refused for now (caNone) or the window closes (caFree).
enum TCloseAction { caNone, caFree };

class TForm1 : public QWidget, public ScoreboardState, private LinkClient {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, in the order the layout creates them, under the names the handlers know
    // them by.
    TLabel* Label2;                  // lane B's digits, lime
    TLabel* Label_port;              // "Port:" before the serial port's box
    QPushButton* BitBtn_close;       // "&Konec": closes the window
    QComboBox* ComboBox_port;        // the serial port, picked or typed
    QPushButton* Button_connect;     // "Připojit přes COM!": opens the serial link
    QPushButton* Button1;            // "Adaptuj velikost": fits the digits to the window
    TLabel* Label1;                  // lane A's digits, yellow
    TLabel* Label_info;              // the switch line, under lane B
    QPushButton* Button_connect_Eth; // "Připojit přes LAN!": listens for datagrams
    QComboBox* ComboBox_ID;          // the device ID the LAN link takes datagrams from
    TLabel* Label_ID;                // "ID:" before the device ID's box
    QPushButton* Button2;            // "Píp test": sounds the tone once
    QPushButton* AstopkyEnable;      // "A zobrazení": hides or shows lane A
    QPushButton* BstopkyEnable;      // "B zobrazení": hides or shows lane B

    // Non-visual components.
    LinkController* Links;    // the links: their components, buffers, retry and mode
    TSdpoSerial* SdpoSerial1; // the serial port (9600 8N1); the links'
    QTimer* Timer1;           // the refresh tick, every 10 ms
    QTimer* Timer2;           // the alert tick, every 500 ms
    TLUDPComponent* LUDP;     // the UDP socket on port 8654; the links'
    QTimer* TimerQuit;        // closes the window 200 ms after the LAN socket was let go

    // The control row: every control but the lanes and the switch line, in the order the
    // layout creates them. Full screen hides them; the recording's notice keeps clear of them.
    QList<QWidget*> controls() const;

    // Full screen on any screen (F11, a double click on a lane, Esc).
    FullScreenBoard* FullScreen;

    // Handlers.
    void FormCreate(QObject* Sender);                           // the start state
    void FormClose(QObject* Sender, TCloseAction& CloseAction); // lets the link go
    // A record from either link, whose last byte came at `arrivedNs` on
    // std::chrono::steady_clock (-1: just now).
    void Intake_record(QByteArrayView R, qint64 arrivedNs = -1);
    void Button_connectClick(QObject* Sender);             // opens the serial link
    void SdpoSerial1RxData(QObject* Sender);               // serial bytes came
    void SdpoSerial1Reopen(QObject* Sender);               // the serial device came back
    void Button_connect_EthClick(QObject* Sender);         // listens on the UDP port
    void LUDPReceive(TLSocket* aSocket);                   // a datagram came
    void LUDPError(const QString& msg, TLSocket* aSocket); // the socket layer failed
    void Timer1Timer(QObject* Sender);                     // the refresh tick
    void Timer2Timer(QObject* Sender);                     // the alert tick
    void Button2Click(QObject* Sender);                    // the tone test
    void AstopkyEnableClick(QObject* Sender);              // lane A's display switch
    void BstopkyEnableClick(QObject* Sender);              // lane B's display switch
    void Button1Click(QObject* Sender);                    // the size adaptation
    void TimerQuitTimer(QObject* Sender);                  // the delayed close

    // The size adaptation: the lanes under the control row, both shown, at the largest font
    // at which lane A's measuring caption fits (Button1Click).
    void fitDigits();
    // A message in the "Information" box over the window (LUDPError outside a listen that
    // collects its failure).
    void showInformation(const QString& message);

    // Shows the window as the command line asks: on its screen, full screen, and with a
    // link connected as soon as the loop runs. False, with the list of screens in
    // `problem`, when the asked screen does not exist.
    bool startAsAsked(const StartOptions& options, QString* problem);

    // The tone the alert and the tone test sound; the window's own plays through the
    // system. Tests put a recorder here (not owned).
    void setTone(Tone* tone);

    // What the links do with bytes once they have them, apart from their I/O, so that
    // tests and fuzzers can drive them: the serial link's line assembly of one read, and
    // the LAN link's handling of one datagram read, from `sender` (left out: all from ::,
    // one sender).
    void takeSerialBytes(QByteArrayView bytes) {
        Links->takeSerialBytes(bytes);
        wakeRefresh();
    }
    void takeDatagram(const QByteArray& datagram, const lan::Address& sender = {}) {
        Links->takeDatagram(datagram, sender);
        wakeRefresh();
    }

    // Whose datagrams the LAN link takes (--lan-from); the first sender's unless told. Set
    // before the link listens.
    void setLanSenders(const lan::SenderRule& rule) { Links->setLanSenders(rule); }
    const lan::SenderGate& lanSenders() const { return Links->lanSenders(); }

    // Records every record taken in (not owned; nothing: no recording). A failed write shows
    // a notice in the title and above lane A, behind its digits, and the board goes on.
    void setRecorder(Recorder* recorder);
    // The notice shown once recording (or the event's results file) has stopped; empty while
    // they run or without them.
    QString recordingNotice() const;
    // A file the board writes to has stopped: `notice` in the band above lane A, after any
    // notice before it, and `title` after the window's caption ("záznam zastaven").
    void showFileStopped(const QString& notice, const QString& title);

    // Runs an event from a start list (window/event_view.h): names, heats and results,
    // written to `results` when given. Without it the board is as it always was.
    EventView* startEvent(event::Competition competition, std::unique_ptr<ResultsFile> results);
    EventView* eventView() const { return m_event; }
    // The event's part of the picture, handed to the readers at once.
    void publishEvent(const EventPicture& event);

    // The board's state: the records, colours, blink phases and switches the labels show.
    const Board& board() const { return m_document.board(); }
    // What the board shows, as of the last refresh or alert tick.
    const BoardPicture& picture() const { return m_document.published(); }

    // What the switch line's place says instead of the switch line while a link asked for
    // at start waits for its port; empty otherwise.
    QString linkNotice() const { return m_document.board().linkNotice(); }

    // The last datagram the LAN link read, taken in or not.
    const QByteArray& lastDatagram() const { return Links->lastDatagram(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void bindEvents();
    void disableConnectControls();
    // What the links hand the board and ask of it (unit1_intake.cpp).
    void linkRecord(QByteArrayView record, qint64 arrivedNs) override;
    void linkControls(Controls usable) override;
    void linkStatus(const link::Status& status) override;
    void linkOpened(const QString& name) override;
    void linkNotice(const QString& notice) override;
    void linkInformation(const QString& message) override;
    QString linkDeviceId() const override;
    bool linkLanesGrey() const override;
    void linkGuarded(const std::function<void()>& step) override;
    // Opening size and place on the window's screen (unit1_place.cpp).
    void placeOnScreen();
    // Paints the parts of the board's picture a step changed (BoardChange flags) into the
    // labels; follows the document's `changed`.
    void paint(unsigned changed);
    // Sounds the alert tone for the lane the alert tick names; follows the document's
    // `sounds`.
    void soundAlert();
    // Asleep when no tick can change anything (unit1_sleep.cpp): the refresh tick stops its
    // timer once the lanes are grey with nothing else to show, the alert tick arms its own
    // far ahead while the alert is held; a record, a datagram, serial bytes, a notice or a
    // click wakes them at the tick their rhythm would have given.
    bool refreshCanSleep() const;
    void refreshTicked(); // the end of every refresh tick: asleep, or armed for the next
    void wakeRefresh();
    // While the refresh runs, the LAN link's datagrams are read at its tick (unit1_sleep.cpp).
    void readLanAtTick(bool running);
    void startAlertTimer(); // a whole interval from now, the rhythm from here
    void sleepAlert();
    void wakeAlert();
    void beginRecording(const QString& link);
    void recordingStopped(const QString& reason);

    std::unique_ptr<Tone> m_systemTone;
    Tone* m_tone;
    BoardDocument m_document;
    Recorder* m_recorder = nullptr;
    QLabel* m_recordNotice = nullptr;
    QStringList m_stoppedNotices; // what showFileStopped() was told, in turn
    QStringList m_stoppedTitles;
    // A tone that could not sound is said once a run, for a few seconds, in the switch line's
    // place before the link's notice.
    void toneEnded();
    QString m_linkNotice;
    QString m_toneNotice;
    bool m_toneSaid = false;
    EventView* m_event = nullptr; // a child of the window
    QElapsedTimer m_tickClock;    // the ticks' rhythms: since the window was made
    qint64 m_refreshAt = 0;       // the last refresh tick (m_tickClock)
    qint64 m_alertArmedAt = 0;    // when the alert timer's rhythm last started (m_tickClock)
    qint64 m_wokenAt = -1;        // the last record, datagram, byte or notice (m_tickClock)
    bool m_refreshAsleep = false;
    bool m_alertAsleep = false;
    QPropertyNotifier m_refreshRunning; // readLanAtTick at each start and stop of Timer1
};

// The one window, valid from the first line of its constructor to its destruction.
extern TForm1* Form1;

} // namespace tavrena
