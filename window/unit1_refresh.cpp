// The refresh tick: lane captions, the switch line and the staleness count, every 10 ms.

#include "core/refresh.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QTimer>

namespace tavrena {

void TForm1::Timer1Timer(QObject* /*Sender*/) {
    Timer1->stop();
    Label1->setCaptionBytes(refresh::laneCaption('A', Data_A));
    Label2->setCaptionBytes(refresh::laneCaption('B', Data_B));
    const refresh::SwitchLine line = refresh::switchLine(Data_A);
    if (line.fontColour)
        Label_info->setFontColor(QColor(*line.fontColour));
    Label_info->setCaptionBytes(line.text);
    if (refresh::staleStep(Stale_count)) {
        Label1->setFontColor(kGrey);
        Label2->setFontColor(kGrey);
    }
    publishPicture();
    Timer1->start();
}

} // namespace tavrena
