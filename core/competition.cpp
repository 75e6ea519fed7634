/*
 * Keeps an event's results heat by heat and turns them into places, a ranking, the board's
 * picture, JSON and lines of a results file. Records and ticks go through m_rule, and keep() files
 * what it settles under the current heat. m_kept runs parallel to m_heats, so one index serves
 * both. Places and the ranking are worked out afresh from m_kept on each call, so there is no
 * derived copy to keep in step. A Reset can change the current heat inside take(), which is why
 * its answer names the heat the results belong to.
 */
#include "core/competition.h"

#include "core/charset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <tuple>

namespace tavrena::event {

namespace {

std::array<bool, 2> running(const Heat& heat) {
    return {heat.runs(0), heat.runs(1)};
}

// A CSV field, quoted when it holds a comma, a quote, a line break or spaces at its ends.
void appendField(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Searching the UTF-8 bytes is exact: the bytes of a multi-byte character are all 0x80 or
    // more, so none of them can pass for a comma, a quote or a line break.
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') ||
                       utf8.contains('\r') || text != text.trimmed();
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        // A quote inside the field is doubled so that a reader does not take it for the closing
        // one: A"B goes out as "A""B".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

Competition::Competition(QList<Heat> heats) : m_heats(std::move(heats)) {
    // One default heat replaces an empty list, because heat() and ranking() index m_heats without
    // asking whether it holds anything.
    if (m_heats.isEmpty())
        m_heats << Heat{};
    m_kept.resize(m_heats.size());
    // The rule has to hear which lanes run before the first record, since its lanes count as
    // running until told otherwise.
    m_rule.startHeat(running(heat()));
}

void Competition::moveTo(int heatIndex) {
    // m_current is set first because heat() below reads it. With m_completedHere cleared, a heat
    // that was already complete stays put when Reset closes, until a result kept after the move
    // sets the flag again.
    m_current = heatIndex;
    m_completedHere = false;
    m_rule.startHeat(running(heat()));
}

bool Competition::next() {
    if (m_current + 1 >= m_heats.size())
        return false;
    moveTo(m_current + 1);
    return true;
}

bool Competition::previous() {
    if (m_current == 0)
        return false;
    moveTo(m_current - 1);
    return true;
}

Competition::Taken Competition::keep(QList<LaneResult> results,
                                     const std::optional<QDateTime>& wall, bool newRun) {
    Taken t;
    t.heat = m_current;
    Kept& k = m_kept[m_current];
    if (newRun) {
        // Clearing comes before storing because one record can call for both: an alert mark begins
        // the run and gives its false start at once, and that result must stay.
        k.lanes = {};
        m_completedHere = false;
    }
    for (const LaneResult& r : results) {
        k.lanes[size_t(r.lane)] = HeatLaneResult{r, wall ? *wall : QDateTime::currentDateTime()};
        // The counter rises over the whole event and does not restart with a heat, so a re-run
        // brings an early heat back to the front of heatsNewestFirst().
        k.sequence = ++m_sequence;
    }
    // Without the test for new results, any tick on a heat completed before the operator came back
    // to it would mark it as completed now, and the next Reset would move on.
    if (!results.isEmpty() && complete(m_current))
        m_completedHere = true;
    t.results = std::move(results);
    // takeResetClosed() stands first so that it runs even when the heat is not complete. It clears
    // the closing it reports; one left unread would move the heat later, as soon as a result
    // completed it.
    if (m_rule.takeResetClosed() && m_completedHere)
        t.moved = next();
    return t;
}

Competition::Taken Competition::take(QByteArrayView record, qint64 nowMs,
                                     const std::optional<QDateTime>& wall) {
    // A run that begins inside the rule shows only as a raised count, so the count is read before
    // the record goes in and compared afterwards.
    const quint64 runs = m_rule.runs();
    QList<LaneResult> results = m_rule.take(record, nowMs);
    return keep(std::move(results), wall, m_rule.runs() != runs);
}

Competition::Taken Competition::at(qint64 nowMs, const std::optional<QDateTime>& wall) {
    // A tick can settle a finish but cannot begin a run, so the heat's earlier results are not
    // cleared.
    return keep(m_rule.at(nowMs), wall, false);
}

std::optional<HeatLaneResult> Competition::result(int heatIndex, int lane) const {
    if (heatIndex < 0 || heatIndex >= m_kept.size() || lane < 0 || lane > 1)
        return std::nullopt;
    return m_kept[heatIndex].lanes[size_t(lane)];
}

bool Competition::complete(int heatIndex) const {
    if (heatIndex < 0 || heatIndex >= m_kept.size())
        return false;
    const Heat& h = m_heats[heatIndex];
    // Keeps a heat in which no lane runs from counting as complete merely because no result is
    // missing.
    bool any = false;
    for (int lane = 0; lane < 2; ++lane) {
        if (!h.runs(lane))
            continue;
        any = true;
        if (!m_kept[heatIndex].lanes[size_t(lane)])
            return false;
    }
    return any;
}

// The lane must be 0 or 1, since it indexes the pair directly and 1 - lane gives the opponent.
std::optional<int> Competition::place(int heatIndex, int lane) const {
    if (!complete(heatIndex))
        return std::nullopt;
    const auto finished = [&](int l) -> std::optional<qint64> {
        const auto& r = m_kept[heatIndex].lanes[size_t(l)];
        if (!r || r->result.status != Status::Finished)
            return std::nullopt;
        // A finish whose time text could not be read has no ms: it gets no place and does not push
        // the other lane to second.
        return r->result.ms;
    };
    const std::optional<qint64> own = finished(lane);
    if (!own)
        return std::nullopt;
    const std::optional<qint64> other = finished(1 - lane);
    // Only a strictly faster opponent makes this lane second: 6500 against 6700 gives 1 and 2,
    // 6500 twice gives 1 and 1. An opponent without a finished time leaves this lane first.
    return other && *other < *own ? 2 : 1;
}

QList<int> Competition::heatsNewestFirst() const {
    QList<int> out;
    // Sequence 0 marks a heat that has had no result; keep() raises the counter before using it,
    // so the first result gets 1.
    for (int i = 0; i < m_kept.size(); ++i)
        if (m_kept[i].sequence != 0)
            out << i;
    std::sort(out.begin(), out.end(),
              [&](int a, int b) { return m_kept[a].sequence > m_kept[b].sequence; });
    return out;
}

QList<Competition::Rank> Competition::ranking() const {
    const QString round = m_heats.constFirst().round;
    QList<Rank> ranks;
    QList<QList<qint64>> times; // each climber's finished times
    for (int h = 0; h < m_heats.size(); ++h) {
        if (m_heats[h].round != round)
            continue;
        for (int lane = 0; lane < 2; ++lane) {
            const auto& kept = m_kept[h].lanes[size_t(lane)];
            if (!kept || !m_heats[h].runs(lane))
                continue;
            const Climber& c = m_heats[h].lanes[size_t(lane)];
            // Finds the climber's entry or the position for a new one. ranks and times grow
            // together, so i means the same climber in both.
            qsizetype i = 0;
            while (i < ranks.size() && !(ranks[i].climber == c))
                ++i;
            if (i == ranks.size()) {
                ranks << Rank{c, {}, {}, {}, false};
                times << QList<qint64>{};
            }
            const LaneResult& r = kept->result;
            // One false start in the round marks the climber for good. Times from other heats are
            // still gathered, so best and second may be filled for a climber in the last group.
            if (r.status == Status::FalseStart)
                ranks[i].falseStart = true;
            else if (r.status == Status::Finished && r.ms)
                times[i] << *r.ms;
        }
    }
    for (qsizetype i = 0; i < ranks.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        if (!times[i].isEmpty())
            ranks[i].best = times[i][0];
        if (times[i].size() > 1)
            ranks[i].second = times[i][1];
    }
    // The group: 0 with a finished time, 1 without, 2 with a false start.
    const auto group = [](const Rank& r) { return r.falseStart ? 2 : r.best ? 0 : 1; };
    // Stands for a missing time, so that it sorts behind every real one.
    const auto slow = std::numeric_limits<qint64>::max();
    const auto key = [&](const Rank& r) {
        return std::tuple(group(r), r.best.value_or(slow), r.second.value_or(slow));
    };
    // The sort is stable, so climbers with equal keys stay in the order in which the start list
    // first brings them with a result.
    std::stable_sort(ranks.begin(), ranks.end(),
                     [&](const Rank& a, const Rank& b) { return key(a) < key(b); });
    for (qsizetype i = 0; i < ranks.size(); ++i) {
        // The groups are sorted in order, so the first climber without a claim to a place ends the
        // numbering.
        if (group(ranks[i]) != 0)
            break;
        // A tie copies the place above, and the next climber counts everyone before: best and
        // second of 6500/6700, 6500/6700 and 6600/6800 give 1, 1 and 3.
        ranks[i].place = i > 0 && key(ranks[i]) == key(ranks[i - 1]) ? ranks[i - 1].place
                                                                     : std::optional(int(i + 1));
    }
    return ranks;
}

EventPicture eventPicture(const Competition& c, std::shared_ptr<const QByteArray> resultsJson) {
    EventPicture e;
    e.on = true;
    e.number = c.current() + 1;
    e.count = int(c.heats().size());
    e.round = c.heat().round;
    for (int lane = 0; lane < 2; ++lane) {
        LaneEvent& l = e.lanes[size_t(lane)];
        l.name = c.heat().lanes[size_t(lane)].name;
        l.team = c.heat().lanes[size_t(lane)].team;
        if (const auto r = c.result(c.current(), lane)) {
            l.hasResult = true;
            l.time = charset::text(r->result.time);
            // -1 marks a result without a time, as 0 below marks a lane without a place.
            l.ms = r->result.ms.value_or(-1);
            l.status = QString::fromLatin1(statusName(r->result.status));
        }
        l.place = c.place(c.current(), lane).value_or(0);
    }
    e.resultsJson = std::move(resultsJson);
    return e;
}

namespace {

QJsonValue orNull(const std::optional<qint64>& v) {
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}

QJsonValue timeOrNull(const std::optional<qint64>& ms) {
    if (!ms)
        return QJsonValue::Null;
    const qint64 v = *ms;
    // Cuts the milliseconds into padded fields: 65432 is 1 minute, 5 seconds and 432, written
    // 01'05"432.
    return QStringLiteral("%1'%2\"%3")
        .arg(v / 60000 % 100, 2, 10, QChar(u'0'))
        .arg(v / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(v % 1000, 3, 10, QChar(u'0'));
}

} // namespace

QByteArray resultsJson(const Competition& c) {
    QJsonArray heats;
    for (const int h : c.heatsNewestFirst()) {
        const Heat& heat = c.heats()[h];
        QJsonArray lanes;
        for (int lane = 0; lane < 2; ++lane) {
            if (!heat.runs(lane))
                continue;
            const auto r = c.result(h, lane);
            const auto place = c.place(h, lane);
            // A false start has a result but an empty time text, so its time is null while its
            // status is given; a lane still waiting has null for both.
            lanes.append(QJsonObject{
                {QStringLiteral("lane"), lane == 0 ? QStringLiteral("A") : QStringLiteral("B")},
                {QStringLiteral("name"), heat.lanes[size_t(lane)].name},
                {QStringLiteral("team"), heat.lanes[size_t(lane)].team},
                {QStringLiteral("time"), r && !r->result.time.isEmpty()
                                             ? QJsonValue(charset::text(r->result.time))
                                             : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("ms"), r ? orNull(r->result.ms) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("status"),
                 r ? QJsonValue(QString::fromLatin1(statusName(r->result.status)))
                   : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("place"),
                 place ? QJsonValue(*place) : QJsonValue(QJsonValue::Null)},
            });
        }
        heats.append(QJsonObject{{QStringLiteral("number"), h + 1},
                                 {QStringLiteral("round"), heat.round},
                                 {QStringLiteral("lanes"), lanes}});
    }
    // The ranking keeps milliseconds only, so its time texts are formatted anew, while a heat's
    // lane shows the device's own text.
    QJsonArray climbers;
    for (const Competition::Rank& r : c.ranking())
        climbers.append(QJsonObject{
            {QStringLiteral("place"),
             r.place ? QJsonValue(*r.place) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("name"), r.climber.name},
            {QStringLiteral("team"), r.climber.team},
            {QStringLiteral("best"), timeOrNull(r.best)},
            {QStringLiteral("bestMs"), orNull(r.best)},
            {QStringLiteral("second"), timeOrNull(r.second)},
            {QStringLiteral("secondMs"), orNull(r.second)},
            {QStringLiteral("falseStart"), r.falseStart},
        });
    const QJsonObject root{
        {QStringLiteral("heats"), heats},
        {QStringLiteral("ranking"),
         QJsonObject{{QStringLiteral("round"), c.heats().constFirst().round},
                     {QStringLiteral("climbers"), climbers}}},
        {QStringLiteral("current"), c.current() + 1},
        {QStringLiteral("count"), int(c.heats().size())},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray resultsFileHeader() {
    // A hex escape takes in every hex digit that follows it, so the first column's name must not
    // begin with 0 to 9 or A to F in either case.
    return "\xEF\xBB\xBFtime,round,heat,lane,name,team,result,ms,status\n";
}

QByteArray resultsFileLine(const QDateTime& wall, const Heat& heat, int heatNumber,
                           const LaneResult& result) {
    QByteArray out;
    out.reserve(128);
    // Converting to a fixed offset makes the ISO text carry that offset, such as +02:00; a local
    // time would be written without one and be ambiguous when the clocks change.
    out += wall.toOffsetFromUtc(wall.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
    out += ',';
    appendField(out, heat.round);
    out += ',' + QByteArray::number(heatNumber) + ',' + (result.lane == 0 ? 'A' : 'B') + ',';
    const Climber& c = heat.lanes[size_t(result.lane)];
    appendField(out, c.name);
    out += ',';
    appendField(out, c.team);
    out += ',';
    // Without a finish the time text and ms are empty, but their commas are still written, so the
    // columns stay in line with the header.
    appendField(out, charset::text(result.time));
    out += ',';
    if (result.ms)
        out += QByteArray::number(*result.ms);
    out += ',';
    out += statusName(result.status);
    out += '\n';
    return out;
}

} // namespace tavrena::event
