/*
 * Turns the change flags each Board step returns into signals, and copies the board's picture to
 * readers only on ticks, resets and construction.
 */
#include "core/board_document.h"

namespace tavrena {

BoardDocument::BoardDocument(QObject* parent) : QObject(parent) {
    publish();
}

void BoardDocument::tell(unsigned parts) {
    if (parts != kNothingChanged)
        emit changed(parts);
}

void BoardDocument::publish() {
    // The Board leaves its link part at the defaults, so m_link is filled into a copy; show() then
    // ignores it if nothing differs.
    Picture shown = m_board.picture();
    shown.link = m_link;
    m_published.show(shown);
}

void BoardDocument::reset() {
    // Only the Board starts over: m_link and the published event keep their values.
    m_board = Board();
    tell(kLaneAChanged | kLaneBChanged | kInfoChanged);
    publish();
}

void BoardDocument::take(QByteArrayView record) {
    tell(m_board.take(record));
}

void BoardDocument::refreshTick() {
    tell(m_board.refreshTick());
    emit refreshed();
    publish();
}

char BoardDocument::alertTick() {
    const AlertStep step = m_board.alertTick();
    tell(step.changed);
    if (step.sound)
        emit sounds(step.sound);
    publish();
    return step.sound;
}

void BoardDocument::toggleLane(char letter) {
    tell(m_board.toggleLane(letter));
}

void BoardDocument::showBothLanes() {
    tell(m_board.showBothLanes());
}

void BoardDocument::setLinkNotice(const QString& notice) {
    tell(m_board.setLinkNotice(notice));
}

void BoardDocument::setEvent(const EventPicture& event) {
    m_published.setEvent(event);
}

} // namespace tavrena
