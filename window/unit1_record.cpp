// Recording what the board takes in: the start of a recording when a link connects, and the
// notice when writing fails. The records themselves are handed on by Intake_record.

#include "record/recorder.h"
#include "window/constants.h"
#include "window/error_dialog.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QLabel>
#include <cstdio>

namespace tavrena {

namespace {
// The notice's place: the free band between the buttons and lane A's label, under lane A's
// label in the stacking order, so that digits moved up by the size adaptation cover it.
constexpr QRect kRecordNoticeRect{8, 36, 1011, 18};
} // namespace

void TForm1::setRecorder(Recorder* recorder) {
    if (m_recorder)
        disconnect(m_recorder, nullptr, this, nullptr);
    m_recorder = recorder;
    if (m_recorder)
        connect(m_recorder, &Recorder::stopped, this,
                [this](const QString& reason) { guarded([&] { recordingStopped(reason); }); });
}

QString TForm1::recordingNotice() const {
    return m_recordNotice ? m_recordNotice->text() : QString();
}

void TForm1::beginRecording(const QString& link) {
    if (m_recorder)
        m_recorder->begin(link.toUtf8());
}

void TForm1::recordingStopped(const QString& reason) {
    const QString notice =
        QStringLiteral("Záznam zastaven (%1): %2").arg(m_recorder->path(), reason);
    setWindowTitle(QString::fromUtf8(kWindowCaption) + QStringLiteral(" — záznam zastaven"));
    if (!m_recordNotice) {
        m_recordNotice = new QLabel(this);
        m_recordNotice->setGeometry(kRecordNoticeRect);
        QPalette p = m_recordNotice->palette();
        p.setColor(QPalette::WindowText, kRed);
        m_recordNotice->setPalette(p);
        m_recordNotice->stackUnder(Label1);
    }
    m_recordNotice->setText(notice);
    std::fprintf(stderr, "tavrena: recording to '%s' stopped: %s\n",
                 m_recorder->path().toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    m_recordNotice->show();
}

} // namespace tavrena
