/*
 * Readies an event's results file at opening, ending a cut last line or heading an empty file,
 * then passes each line synchronously to the writer it owns.
 */
#include "record/results_file.h"

#include "core/competition.h"

namespace tavrena {

std::unique_ptr<ResultsFile> ResultsFile::open(const QString& path, QString& error, SyncCall sync) {
    AppendWriter::Settings settings;
    settings.threadName = "results";
    settings.what = "results file";
    settings.closeWaitMs = kCloseWaitMs;
    AppendWriter::Found found;
    auto writer = AppendWriter::open(path, error, settings, std::move(sync), &found);
    if (!writer)
        return nullptr;
    // Without this line feed the next result would run on from the cut one.
    if (found.lastLineCut)
        writer->writeNow("\n");
    if (found.empty)
        writer->writeNow(event::resultsFileHeader());
    // Either write above may have failed; the caller has no object to connect to yet, so `error`
    // carries the reason.
    if (writer->failed()) {
        error = writer->reason();
        return nullptr;
    }
    return std::unique_ptr<ResultsFile>(new ResultsFile(std::move(writer)));
}

ResultsFile::ResultsFile(std::unique_ptr<AppendWriter> writer) : m_writer(std::move(writer)) {
    connect(m_writer.get(), &AppendWriter::stopped, this, &ResultsFile::stopped);
}

bool ResultsFile::append(QByteArrayView line) {
    return m_writer->writeNow(line);
}

void ResultsFile::waitForSync() {
    m_writer->waitForSync();
}

} // namespace tavrena
