/*
 * Keeps one picture fed by two writers, counting and signalling a change only when the writer's
 * own part differs.
 */
#include "core/board_picture.h"

namespace tavrena {

void BoardPicture::show(const Picture& shown) {
    if (shown.a == m_current.a && shown.b == m_current.b && shown.info == m_current.info &&
        shown.link == m_current.link)
        return;
    // Set aside first, since the next assignment overwrites the whole picture, event included.
    const EventPicture event = std::move(m_current.event);
    m_current = shown;
    m_current.event = event;
    ++m_changes;
    emit changed(m_current);
}

void BoardPicture::setEvent(const EventPicture& event) {
    if (event == m_current.event)
        return;
    m_current.event = event;
    ++m_changes;
    emit changed(m_current);
}

} // namespace tavrena
