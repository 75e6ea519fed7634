// Recording what the board takes in: the start of a recording when a link connects, and the
// notice when writing fails. The records themselves are handed on by Intake_record.

#include "record/recorder.h"
#include "record/results_file.h"
#include "window/constants.h"
#include "window/error_dialog.h"
#include "window/event_view.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <cstdio>

namespace tavrena {

namespace {

constexpr int kNoticeHeight = 18;
constexpr int kNoticeGap = 2;
constexpr int kNoticeMargin = 4; // around the text, inside its black box

// The notice that recording has stopped, in the band above lane A's digits: just above lane
// A's label where there is room, else under the lowest control shown, over the empty top of
// lane A's label above the ink of its caption. It follows lane A wherever the size adaptation,
// a small screen or full screen puts it, and the controls as they are shown or hidden. Its
// text is red in a black box of its own, so that it stays readable over a lane blinking red.
class RecordNotice : public QLabel {
public:
    explicit RecordNotice(TForm1* form) : QLabel(form), m_form(form) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, kRed);
        p.setColor(QPalette::Window, kBlack);
        setPalette(p);
        setAutoFillBackground(true);
        setIndent(kNoticeMargin);
        form->installEventFilter(this);
        for (QWidget* w : watched())
            w->installEventFilter(this);
    }

    void place() {
        const TForm1& f = *m_form;
        int below = 0; // under the controls shown
        for (const QWidget* c : f.controls())
            if (!c->isHidden())
                below = qMax(below, c->geometry().bottom() + 1 + kNoticeGap);
        const QRect lane = f.Label1->geometry();
        const QFontMetrics lanes(f.Label1->font());
        const int inkTop = lane.top() + lanes.ascent() - lanes.capHeight();
        int y = qMax(below, lane.top() - kNoticeGap - kNoticeHeight);
        if (y + kNoticeHeight > inkTop)
            y = below; // the controls first: the notice must be seen
        const int room = f.width() - lane.left() - kFitLeft;
        const int width = fontMetrics().horizontalAdvance(text()) + 2 * kNoticeMargin + 2;
        setGeometry(lane.left(), y, qBound(1, width, qMax(1, room)), kNoticeHeight);
        raise();
    }

protected:
    bool eventFilter(QObject* watchedObject, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (watchedObject != this)
                place();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QList<QWidget*> watched() const { return m_form->controls() << m_form->Label1; }

    TForm1* m_form;
};

} // namespace

void TForm1::setRecorder(Recorder* recorder) {
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    m_recorder = recorder;
    if (m_recorder)
        connect(m_recorder, &Recorder::stopped, this,
                [this](const QString& reason) { guarded([&] { recordingStopped(reason); }); });
}

EventView* TForm1::startEvent(event::Competition competition,
                              std::unique_ptr<ResultsFile> results) {
    delete m_event;
    m_event = new EventView(this, std::move(competition), std::move(results));
    return m_event;
}

QString TForm1::recordingNotice() const {
    return m_recordNotice ? m_recordNotice->text() : QString();
}

void TForm1::beginRecording(const QString& link) {
    if (m_recorder)
        m_recorder->begin(link.toUtf8());
}

void TForm1::recordingStopped(const QString& reason) {
    showFileStopped(QStringLiteral("Záznam zastaven (%1): %2").arg(m_recorder->path(), reason),
                    QStringLiteral("záznam zastaven"));
    std::fprintf(stderr, "tavrena: recording to '%s' stopped: %s\n",
                 m_recorder->path().toLocal8Bit().constData(), reason.toLocal8Bit().constData());
}

void TForm1::showFileStopped(const QString& notice, const QString& title) {
    m_stoppedNotices << notice;
    m_stoppedTitles << title;
    setWindowTitle(QString::fromUtf8(kWindowCaption) + QStringLiteral(" — ") +
                   m_stoppedTitles.join(QStringLiteral(", ")));
    auto* label = static_cast<RecordNotice*>(m_recordNotice);
    if (!label)
        m_recordNotice = label = new RecordNotice(this);
    label->setText(m_stoppedNotices.join(QStringLiteral(" · ")));
    label->place();
    label->show();
}

} // namespace tavrena
