#include "core/line_assembly.h"

namespace tavrena {

LineAssembler::LineAssembler(qsizetype maxUnfinished) : m_maxUnfinished(maxUnfinished) {}

int LineAssembler::feed(QByteArray& buffer, QByteArrayView incoming,
                        const std::function<void(const QByteArray&)>& onLine) {
    if (m_discarding) {
        const qsizetype lf = incoming.indexOf('\n');
        if (lf < 0)
            return 0;
        m_discarding = false;
        incoming = incoming.sliced(lf + 1);
    }
    buffer.append(incoming);

    int records = 0;
    qsizetype start = 0;
    for (qsizetype lf = buffer.indexOf('\n', start); lf >= 0; lf = buffer.indexOf('\n', start)) {
        if (lf > start) {
            onLine(buffer.sliced(start, lf - start));
            ++records;
        }
        start = lf + 1;
    }
    buffer.remove(0, start);

    if (buffer.size() > m_maxUnfinished) {
        buffer.clear();
        m_discarding = true;
    }
    return records;
}

void LineAssembler::restart(QByteArray& buffer) {
    buffer.clear();
    m_discarding = true;
}

} // namespace tavrena
