// The refresh tick: lane captions, the switch line and the staleness count, every 10 ms.

#include "app/constants.h"
#include "app/tlabel.h"
#include "app/unit1.h"
#include "display/refresh.h"

#include <QTimer>

namespace tavrena {

void TForm1::Timer1Timer(QObject* /*Sender*/) {
    Timer1->stop();
    Label1->setCaptionBytes(refresh::laneCaption('A', Data_A));
    Label2->setCaptionBytes(refresh::laneCaption('B', Data_B));
    const refresh::SwitchLine line = refresh::switchLine(Data_A);
    if (line.fontColour)
        Label_info->setFontColor(*line.fontColour);
    Label_info->setCaptionBytes(line.text);
    if (refresh::staleStep(Stale_count)) {
        Label1->setFontColor(kGrey);
        Label2->setFontColor(kGrey);
    }
    Timer1->start();
}

} // namespace tavrena
