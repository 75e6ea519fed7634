#pragma once
// The board as a presentation on a whole screen. F11 or a double click on a lane toggles
// full screen, Esc leaves it. In full screen the control row is hidden, the pointer hides
// after 2 s without movement, and at every size change both lanes and the switch line are
// laid out in the window's designed proportions, the lanes at the largest font at which
// lane A's measuring caption fits its room. Leaving restores the window's place, size,
// fonts and controls. The timers, colours and lane visibility are never touched here, so
// the board runs on exactly as in the window.

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

class QScreen;
class QShortcut;
class QTimer;
class QWidget;

namespace tavrena {

class TForm1;

class FullScreenBoard : public QObject {
    Q_OBJECT
public:
    // How long the pointer may stay still before it hides, in milliseconds.
    static constexpr int kPointerHideMs = 2000;

    explicit FullScreenBoard(TForm1* form);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    void toggle() { setOn(!m_on); }

    // Puts the window on `screen` before it is first shown (or moves it there).
    void placeOn(QScreen* screen);

    // Lays the lanes and the switch line out for the window's present size.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPointer();
    void screenRemoved(QScreen* screen);

    TForm1* m_form;
    bool m_on = false;
    QTimer* m_pointerTimer;
    QShortcut* m_escape;
    QPointer<QScreen> m_screen;

    // The window as it was before full screen, to come back to.
    struct Windowed {
        QRect geometry;
        bool shown = false;
        QSize minimum;
        QRect lane1, lane2, info;
        QFont font1, font2, fontInfo;
        bool autoSize1 = false, autoSize2 = false;
        QList<QWidget*> shownControls;
    };
    Windowed m_windowed;
};

} // namespace tavrena
