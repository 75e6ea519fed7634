/*
 * Switches the form between its windowed layout and a full-screen one. setOn(true) saves geometry,
 * fonts and shown controls in m_windowed, then hides the controls and lets fit() scale the lanes;
 * setOn(false) puts the saved values back. m_on steers the rest: while it is set, resizes lead to
 * fit() and mouse moves restart the pointer's countdown. m_screen remembers the screen to cover
 * and is replaced when that screen is removed.
 */
#include "window/full_screen.h"

#include "core/largest_fit.h"
#include "core/screen_layout.h"
#include "window/constants.h"
#include "window/error_dialog.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

namespace tavrena {

FullScreenBoard::FullScreenBoard(TForm1* form)
    : QObject(form), m_form(form), m_pointerTimer(new QTimer(this)) {
    m_pointerTimer->setSingleShot(true);
    m_pointerTimer->setInterval(kPointerHideMs);
    connect(m_pointerTimer, &QTimer::timeout, this, [this] {
        if (m_on)
            m_form->setCursor(Qt::BlankCursor);
    });
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), form);
    connect(f11, &QShortcut::activated, this, [this] { guarded([this] { toggle(); }); });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), form);
    connect(esc, &QShortcut::activated, this, [this] { guarded([this] { setOn(false); }); });
    // Esc belongs to the controls (an open combo box) unless the board is full screen.
    esc->setEnabled(false);
    m_escape = esc;
    // The form is watched for resizes and the lanes for double clicks. setOn() adds a filter on
    // the whole application while full screen lasts.
    form->installEventFilter(this);
    form->Label1->installEventFilter(this);
    form->Label2->installEventFilter(this);
    connect(qApp, &QGuiApplication::screenRemoved, this,
            [this](QScreen* screen) { guarded([&] { screenRemoved(screen); }); });
}

void FullScreenBoard::placeOn(QScreen* screen) {
    if (!screen)
        return;
    m_screen = screen;
    m_form->setScreen(screen);
    const QRect area = screen->availableGeometry();
    QRect frame = m_form->geometry();
    frame.moveCenter(area.center());
    m_form->move(frame.topLeft());
    // Full screen covers the screen's whole geometry, not just the area left free by panels.
    if (m_on)
        m_form->setGeometry(screen->geometry());
}

void FullScreenBoard::setOn(bool on) {
    // Besides saving work, this protects m_windowed: turning on twice would save the full-screen
    // layout as the one to return to.
    if (on == m_on)
        return;
    TForm1* f = m_form;
    if (on) {
        // Empty if no screen was chosen, or if the chosen one is gone, since a QPointer clears
        // itself.
        if (!m_screen)
            m_screen = f->screen();
        m_windowed.geometry = f->geometry();
        m_windowed.shown = f->isVisible();
        m_windowed.minimum = f->minimumSize();
        m_windowed.lane1 = f->Label1->geometry();
        m_windowed.lane2 = f->Label2->geometry();
        m_windowed.info = f->Label_info->geometry();
        m_windowed.font1 = f->Label1->font();
        m_windowed.font2 = f->Label2->font();
        m_windowed.fontInfo = f->Label_info->font();
        m_windowed.autoSize1 = f->Label1->autoSize();
        m_windowed.autoSize2 = f->Label2->autoSize();
        m_windowed.shownControls.clear();
        // Controls already hidden are not noted, so leaving full screen does not bring them up.
        for (QWidget* c : m_form->controls())
            if (!c->isHidden()) {
                m_windowed.shownControls << c;
                c->hide();
            }
        // Set after the saving and before the geometry changes, so that a resize they cause is
        // laid out by fit().
        m_on = true;
        m_escape->setEnabled(true);
        // The window's minimum would otherwise keep it larger than a small screen.
        f->setMinimumSize(0, 0);
        // Without tracking, Qt reports moves only while a button is held, and the pointer would
        // not come back.
        f->setMouseTracking(true);
        for (TLabel* l : {f->Label1, f->Label2, f->Label_info})
            l->setMouseTracking(true);
        qApp->installEventFilter(this);
        showPointer();
        if (m_screen)
            f->setGeometry(m_screen->geometry());
        // Called directly too, because setGeometry() brings no immediate resize event if the size
        // is unchanged or the window is hidden.
        fit();
        f->setWindowState(f->windowState() | Qt::WindowFullScreen);
        return;
    }
    // Cleared first, so that the resizes below do not make fit() overwrite the restored layout.
    m_on = false;
    m_escape->setEnabled(false);
    qApp->removeEventFilter(this);
    m_pointerTimer->stop();
    f->unsetCursor();
    f->setMouseTracking(false);
    for (TLabel* l : {f->Label1, f->Label2, f->Label_info})
        l->setMouseTracking(false);
    // Automatic sizing stays off while fonts and rectangles go back, since setLabelFont() would
    // resize the label; the saved setting returns last.
    f->Label1->setAutoSize(false);
    f->Label2->setAutoSize(false);
    f->Label1->setLabelFont(m_windowed.font1);
    f->Label2->setLabelFont(m_windowed.font2);
    f->Label_info->setLabelFont(m_windowed.fontInfo);
    f->Label1->setGeometry(m_windowed.lane1);
    f->Label2->setGeometry(m_windowed.lane2);
    f->Label_info->setGeometry(m_windowed.info);
    f->Label1->setAutoSize(m_windowed.autoSize1);
    f->Label2->setAutoSize(m_windowed.autoSize2);
    for (QWidget* c : m_windowed.shownControls)
        c->show();
    f->setWindowState(f->windowState() & ~Qt::WindowFullScreen);
    f->setMinimumSize(m_windowed.minimum);
    // Comes after the state and the minimum size, both of which can change the window's size.
    f->setGeometry(m_windowed.geometry);
}

void FullScreenBoard::fit() {
    if (!m_on)
        return;
    TForm1* f = m_form;
    const QSize designed(kClientWidth, kClientHeight);
    const QSize size = f->size();
    const QRect laneA = scaledRect(kLabel1Rect, designed, size);
    const QRect laneB = scaledRect(kLabel2Rect, designed, size);
    const QRect info = scaledRect(kLabelInfoRect, designed, size);

    // The largest lane font at which lane A's measuring caption stays inside its room.
    const QString measure = QString::fromUtf8(kLabel1Caption);
    QFont lane = f->Label1->font();
    // The comparisons are strict: in a room 400 wide a caption of 399 passes and one of 400 does
    // not. Each probe leaves its size in `lane`, so the size found has to be set again afterwards.
    const auto fits = [&](int pixels) {
        lane.setPixelSize(pixels);
        return TLabel::captionWidth(lane, measure) < laneA.width() &&
               QFontMetrics(lane).height() < laneA.height();
    };
    // The lower limit of 1 keeps the search range valid when the window has almost no height.
    lane.setPixelSize(largestFittingSize(1, qMax(1, laneA.height()), fits));
    QFont switchLine = f->Label_info->font();
    switchLine.setPixelSize(scaledPixels(kSwitchLineFontPixels, designed, size));

    f->Label1->setAutoSize(false);
    f->Label2->setAutoSize(false);
    f->Label1->setLabelFont(lane);
    f->Label2->setLabelFont(lane);
    f->Label1->setGeometry(laneA);
    f->Label2->setGeometry(laneB);
    f->Label_info->setLabelFont(switchLine);
    // Only the corner is set here; the scaled rectangle's size is not applied to the switch line.
    f->Label_info->move(info.topLeft());
}

void FullScreenBoard::showPointer() {
    m_form->unsetCursor();
    // Starting a running timer begins its interval anew, so the wait counts from the last
    // movement.
    m_pointerTimer->start();
}

void FullScreenBoard::screenRemoved(QScreen* screen) {
    if (screen != m_screen && screen != m_form->screen())
        return;
    // Qt moves the window to a remaining screen once the old one is gone; follow it there.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, after the guard around the caller has ended, so it needs its
        // own.
        guarded([this] {
            QScreen* target = QGuiApplication::primaryScreen();
            if (!target)
                return;
            m_screen = target;
            m_form->setScreen(target);
            // Full screen is spread over the new screen and fitted again. A plain window is moved
            // only if no part of it lies in the usable area there.
            if (m_on) {
                m_form->setGeometry(target->geometry());
                m_form->setWindowState(m_form->windowState() | Qt::WindowFullScreen);
                fit();
            } else if (!target->availableGeometry().intersects(m_form->geometry())) {
                placeOn(target);
            }
        });
    });
}

bool FullScreenBoard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == m_form && m_on)
            guarded([this] { fit(); });
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == m_form->Label1 || watched == m_form->Label2) {
            guarded([this] { toggle(); });
            // In full screen the application's filter and the lane's own both lead here; consuming
            // the event at the first keeps one double click from toggling twice.
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_on)
            showPointer();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tavrena
