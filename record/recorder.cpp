#include "record/recorder.h"

#include <QDateTime>
#include <chrono>

namespace tavrena {

namespace {

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::unique_ptr<Recorder> Recorder::open(const QString& path, QString& error, SyncCall sync) {
    AppendWriter::Settings settings;
    settings.threadName = "recorder";
    settings.what = "recording to";
    settings.handOverMs = kHandOverMs;
    settings.syncIntervalMs = kSyncIntervalMs;
    settings.closeWaitMs = kCloseWaitMs;
    settings.maxPendingBytes = kMaxPendingBytes;
    AppendWriter::Found found;
    auto writer = AppendWriter::open(path, error, settings, std::move(sync), &found);
    if (!writer)
        return nullptr;
    // A last line cut short by a full disk or a power cut is ended, and marked, before the
    // first header; otherwise the header would be glued to it.
    if (found.lastLineCut)
        writer->queue(recording::tornLineEnd());
    return std::unique_ptr<Recorder>(new Recorder(std::move(writer)));
}

Recorder::Recorder(std::unique_ptr<AppendWriter> writer) : m_writer(std::move(writer)) {
    m_line.reserve(256);
    connect(m_writer.get(), &AppendWriter::stopped, this, &Recorder::stopped);
}

void Recorder::begin(QByteArrayView link) {
    if (failed())
        return;
    const QByteArray header =
        recording::headerLine(TAVRENA_VERSION, link, QDateTime::currentDateTimeUtc());
    m_link = link.toByteArray();
    m_clock.start();
    m_beganNs = steadyNs();
    m_lastUs = 0;
    m_begun = true;
    m_encoder.reset();
    m_writer->queue(header);
}

void Recorder::take(QByteArrayView record, qint64 arrivedNs) {
    if (failed())
        return;
    if (!m_begun)
        begin("-");
    const qint64 us =
        arrivedNs < 0 ? m_clock.nsecsElapsed() / 1000 : (arrivedNs - m_beganNs) / 1000;
    // A record that came before the recording began is at its start.
    m_lastUs = qMax(m_lastUs, us);
    takeAt(m_lastUs, record);
}

void Recorder::takeAt(qint64 us, QByteArrayView record) {
    if (failed())
        return;
    if (!m_begun)
        begin("-");
    if (us > recording::kMaxTimeUs) {
        begin(m_link);
        us = 0;
    }
    m_line.resize(0); // keeps its capacity
    m_encoder.append(m_line, us, record);
    m_writer->queue(m_line);
}

void Recorder::flush() {
    m_writer->flush();
}

} // namespace tavrena
