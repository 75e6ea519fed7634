/*
 * Keeps the two name labels and the heat line in step with the competition. take() brings in
 * records and tick() the passing of time; both hand what the competition settled to write(), which
 * appends results to the file and then calls show(). show() picks texts and colours from
 * m_competition, has place() fit them to the lanes' present geometry, then publishes the event and
 * emits changed(). Paging to another heat joins at show(), while a moved or resized lane or button
 * goes through eventFilter() straight to place().
 */
#include "window/event_view.h"

#include "core/charset.h"
#include "record/results_file.h"
#include "window/constants.h"
#include "window/error_dialog.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <cstdio>

namespace tavrena {

namespace {

constexpr int kHeatFontPixels = 11;
constexpr int kHeatGap = 4;

QLabel* makeNameLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents); // a double click is the lane's
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->hide();
    return label;
}

} // namespace

EventView::EventView(TForm1* form, event::Competition competition,
                     std::unique_ptr<ResultsFile> results)
    : QObject(form), m_form(form), m_competition(std::move(competition)),
      m_results(std::move(results)) {
    // Must run before the first record or tick: both pass elapsed() of this one clock, which is
    // undefined until it has started.
    m_clock.start();
    for (QLabel*& name : m_names)
        name = makeNameLabel(form);
    m_heat = new QLabel(form);
    m_heat->setTextFormat(Qt::PlainText);
    QFont f = m_heat->font();
    f.setPixelSize(kHeatFontPixels);
    m_heat->setFont(f);
    QPalette p = m_heat->palette();
    p.setColor(QPalette::WindowText, kWhite);
    m_heat->setPalette(p);
    // The lanes decide the names' band and the two buttons the heat line's room. place() changes
    // none of these four, so it cannot set off this filter again.
    for (QWidget* w : std::initializer_list<QWidget*>{
             form->Label1, form->Label2, form->BstopkyEnable, form->Button_connect_Eth})
        w->installEventFilter(this);
    const auto key = [this, form](Qt::Key k, void (EventView::*step)()) {
        auto* shortcut = new QShortcut(QKeySequence(k), form);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, step] { guarded([&] { (this->*step)(); }); });
    };
    key(Qt::Key_PageDown, &EventView::nextHeat);
    key(Qt::Key_PageUp, &EventView::previousHeat);
    if (m_results)
        connect(m_results.get(), &ResultsFile::stopped, this,
                [this](const QString& reason) { guarded([&] { resultsStopped(reason); }); });
    show();
}

// Defined here, where ResultsFile is a complete type, because the unique_ptr has to be able to
// delete it.
EventView::~EventView() = default;

void EventView::take(QByteArrayView record) {
    write(m_competition.take(record, m_clock.elapsed()));
}

void EventView::tick() {
    write(m_competition.at(m_clock.elapsed()));
}

void EventView::write(const event::Competition::Taken& taken) {
    // A tick that settles nothing ends here, without a redraw or a publish.
    if (taken.results.isEmpty() && !taken.moved)
        return;
    if (m_results) {
        // Looked up by taken.heat, not by the current heat, which may be another one by now. The
        // index counts from 0, so heat 0 is written as number 1.
        const event::Heat& heat = m_competition.heats()[taken.heat];
        for (const event::LaneResult& r : taken.results) {
            // The line carries the wall clock kept with the result; the present time stands in
            // when the competition holds none for that lane.
            const auto kept = m_competition.result(taken.heat, r.lane);
            m_results->append(event::resultsFileLine(
                kept ? kept->wallClock : QDateTime::currentDateTime(), heat, taken.heat + 1, r));
        }
    }
    show();
}

void EventView::nextHeat() {
    if (m_competition.next())
        show();
}

void EventView::previousHeat() {
    if (m_competition.previous())
        show();
}

// An empty name gives an empty line, on which place() hides the label. A false start or an
// unfinished climb is tested before the place, so such a line carries no place number.
QString EventView::nameLine(int lane) const {
    const event::Competition& c = m_competition;
    const event::Climber& climber = c.heat().lanes[size_t(lane)];
    if (climber.name.isEmpty())
        return {};
    QString line = climber.name;
    if (!climber.team.isEmpty())
        line += QStringLiteral(" · ") + climber.team;
    const auto result = c.result(c.current(), lane);
    if (result && result->result.status == event::Status::FalseStart)
        return QStringLiteral("CHYBNÝ START · ") + line;
    if (result && result->result.status == event::Status::DidNotFinish)
        return line + QStringLiteral(" · nedokončeno");
    // arg() fills in the number before the line is joined on, so a "%1" inside a name stays as
    // typed: place 1 gives "1. " and then the line.
    if (const auto place = c.place(c.current(), lane))
        return QStringLiteral("%1. ").arg(*place) + line;
    return line;
}

QString EventView::heatLine() const {
    const event::Competition& c = m_competition;
    QString line = QStringLiteral("Rozběh %1/%2").arg(c.current() + 1).arg(c.heats().size());
    if (!c.heat().round.isEmpty())
        line += u'\n' + c.heat().round;
    return line;
}

QString EventView::heatShown() const {
    return m_heat->text();
}

void EventView::show() {
    const event::Competition& c = m_competition;
    for (int lane = 0; lane < 2; ++lane) {
        QLabel* name = m_names[size_t(lane)];
        const auto result = c.result(c.current(), lane);
        const auto place = c.place(c.current(), lane);
        const bool falseStart = result && result->result.status == event::Status::FalseStart;
        QPalette p = name->palette();
        // The winner white, the other place grey, a false start white on red (readable over
        // a lane blinking red), otherwise the lane's colour.
        QColor ink = lane == 0 ? kYellow : kLime;
        // The later tests override the earlier ones: a place beats the lane's colour, a finished
        // heat greys a result without a place, and a false start beats both.
        if (place)
            ink = *place == 1 ? kWhite : kGrey;
        if (result && !place && c.complete(c.current()))
            ink = kGrey;
        if (falseStart)
            ink = kWhite;
        p.setColor(QPalette::WindowText, ink);
        // Set for both lanes but painted only under a false start, when the label fills its
        // background.
        p.setColor(QPalette::Window, kRed);
        name->setPalette(p);
        name->setAutoFillBackground(falseStart);
        QFont f = name->font();
        f.setBold(falseStart || place == 1);
        name->setFont(f);
        // The whole line is kept as a property because the label's own text may be elided; place()
        // cuts it afresh when the room changes.
        name->setProperty("line", nameLine(lane));
    }
    place(); // the heat line, fitted to its room
    m_heat->setToolTip(heatLine());
    m_form->publishEvent(
        event::eventPicture(c, std::make_shared<const QByteArray>(event::resultsJson(c))));
    emit changed();
}

void EventView::place() {
    TForm1& f = *m_form;
    for (int lane = 0; lane < 2; ++lane) {
        QLabel* name = m_names[size_t(lane)];
        const TLabel* digits = lane == 0 ? f.Label1 : f.Label2;
        const QString line = name->property("line").toString();
        if (line.isEmpty() || digits->isHidden()) {
            name->hide();
            continue;
        }
        // With the lane's top at 10, height 100 and ascent 80, the baseline is 90 and the bottom
        // 109, so the band is 20 pixels and the type 14, before the bounds of 8 and
        // kMaxNamePixels.
        const QRect g = digits->geometry();
        const QFontMetrics laneMetrics(digits->font());
        const int baseline = g.top() + laneMetrics.ascent();
        const int band = g.bottom() + 1 - baseline;
        QFont font(QString::fromUtf8(kLaneFontFamily));
        font.setPixelSize(qBound(8, band * 7 / 10, kMaxNamePixels));
        font.setBold(name->font().bold());
        name->setFont(font);
        const QFontMetrics fm(font);
        // A lane reaching past the form's right edge counts only up to that edge, less kFitLeft.
        const int width = qMax(1, qMin(g.width(), f.width() - g.left() - kFitLeft));
        const QString shown = fm.elidedText(line, Qt::ElideRight, width - 2 * kNameIndent);
        name->setText(shown);
        // A quarter of the spare height goes above the text, none if the type is taller than the
        // band. The label is no wider than its text needs, so a false start's red does not fill
        // the lane.
        name->setGeometry(g.left(), baseline + qMax(0, (band - fm.height()) / 4),
                          qMin(width, fm.horizontalAdvance(shown) + 2 * kNameIndent), fm.height());
        name->setIndent(kNameIndent);
        name->show();
        name->raise();
    }
    const QRect before = f.BstopkyEnable->geometry();
    const QRect after = f.Button_connect_Eth->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. With that at 199 and the next button
    // starting at 268, x is 204 and the width 60. Buttons not in one row give a fixed width
    // instead.
    const int x = before.right() + 1 + kHeatGap;
    const bool oneRow = after.top() == before.top() && after.left() > x;
    const int width = oneRow ? after.left() - kHeatGap - x : 120;
    m_heat->setGeometry(x, before.top() - 4, width, before.height() + 8);
    // "Rozběh 16/20" over the round where the room takes it, else "16/20": the number
    // is never cut off; a round too long for the room is elided.
    const event::Competition& c = m_competition;
    const QFontMetrics fm(m_heat->font());
    QString number = heatLine().section(u'\n', 0, 0);
    // elidedText() returns its input unchanged when it fits, so a difference means the long form
    // is too wide.
    if (fm.elidedText(number, Qt::ElideRight, width) != number)
        number = QStringLiteral("%1/%2").arg(c.current() + 1).arg(c.heats().size());
    QString text = fm.elidedText(number, Qt::ElideRight, width);
    if (!c.heat().round.isEmpty())
        text += u'\n' + fm.elidedText(c.heat().round, Qt::ElideRight, width);
    m_heat->setText(text);
    // isHidden() tells whether the button itself was hidden, so this also works before the form is
    // first shown, when isVisible() would be false.
    m_heat->setVisible(!f.BstopkyEnable->isHidden());
    m_heat->raise();
}

// Watches without consuming: the widgets still get their events. Their geometry is already the new
// one when a move or resize arrives, so place() can read it directly.
bool EventView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::FontChange:
        place();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Reached only through the connection made when m_results exists, so it is not null here. The
// two-argument arg() fills both places at once, and a "%2" in the path is left alone.
void EventView::resultsStopped(const QString& reason) {
    m_notice = QStringLiteral("Výsledky zastaveny (%1): %2").arg(m_results->path(), reason);
    m_form->showFileStopped(m_notice, QStringLiteral("výsledky zastaveny"));
    std::fprintf(stderr, "tavrena: results to '%s' stopped: %s\n",
                 m_results->path().toLocal8Bit().constData(), reason.toLocal8Bit().constData());
}

} // namespace tavrena
