#include "core/board_picture.h"

namespace tavrena {

void BoardPicture::show(const Picture& shown) {
    if (shown == m_current)
        return;
    m_current = shown;
    ++m_changes;
    emit changed(m_current);
}

} // namespace tavrena
