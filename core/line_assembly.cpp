#include "core/line_assembly.h"

#include "core/refresh.h"

namespace tavrena {

LineAssembler::LineAssembler(qsizetype maxUnfinished) : m_maxUnfinished(maxUnfinished) {}

int LineAssembler::feed(QByteArray& buffer, QByteArrayView incoming,
                        const std::function<void(QByteArrayView)>& onLine) {
    if (!incoming.isEmpty())
        m_quietTicks = 0;
    if (m_discarding) {
        const qsizetype lf = incoming.indexOf('\n');
        if (lf < 0)
            return 0;
        m_discarding = false;
        incoming = incoming.sliced(lf + 1);
    }

    int records = 0;
    // A line begun in an earlier read is finished by this read's first line feed; only
    // such a line is ever copied.
    if (!buffer.isEmpty()) {
        const qsizetype lf = incoming.indexOf('\n');
        if (lf < 0) {
            buffer.append(incoming);
            if (buffer.size() > m_maxUnfinished) {
                buffer.clear();
                m_discarding = true;
            }
            return 0;
        }
        buffer.append(incoming.first(lf));
        onLine(buffer);
        ++records;
        buffer.resize(0); // keeps its room for the next unfinished line
        incoming = incoming.sliced(lf + 1);
    }

    // Lines wholly inside this read are handed on where they lie.
    qsizetype start = 0;
    for (qsizetype lf = incoming.indexOf('\n', start); lf >= 0;
         lf = incoming.indexOf('\n', start)) {
        if (lf > start) {
            onLine(incoming.sliced(start, lf - start));
            ++records;
        }
        start = lf + 1;
    }

    const QByteArrayView tail = incoming.sliced(start);
    if (tail.size() > m_maxUnfinished)
        m_discarding = true;
    else
        buffer.append(tail);
    return records;
}

bool LineAssembler::dropIfQuiet(QByteArray& buffer) {
    // Counted as the lanes' staleness is, so that both run out on the same tick.
    if (!refresh::staleStep(m_quietTicks) || buffer.isEmpty())
        return false;
    buffer.clear();
    return true;
}

void LineAssembler::restart(QByteArray& buffer) {
    buffer.clear();
    m_discarding = true;
}

} // namespace tavrena
