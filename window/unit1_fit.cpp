// "Adaptuj velikost": lays the lanes out under the top row and gives both the largest font
// at which lane A's measuring caption stays inside its half of the window.

#include "core/largest_fit.h"

#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QPushButton>
#include <QTimer>

namespace tavrena {

void TForm1::Button1Click(QObject* /*Sender*/) {
    fitDigits();
}

void TForm1::fitDigits() {
    Timer1->stop();
    m_document.showBothLanes();
    Label1->setAutoSize(true);
    Label2->setAutoSize(true);
    Label1->setCaption(QString::fromUtf8(kLabel1Caption));
    Label2->setCaption(QString::fromUtf8(kLabel2Caption));
    Label1->setFontSize(kFitStartPoints);
    Label2->setFontSize(kFitStartPoints);
    Label1->move(kFitLeft, Label1->y());
    Label2->move(kFitLeft, Label2->y());
    Label_info->move(kFitInfoLeft, Label_info->y());
    const int h = height();
    // Under the control row, which takes a second line on a narrow window.
    const int top = qMax(kFitTopBand, BitBtn_close->geometry().bottom() + 1 + kFitTopBand -
                                          (kBitBtnCloseRect.bottom() + 1));
    Label1->move(Label1->x(), top);
    Label2->move(Label2->x(), (h - top) / 2 + top);
    Label_info->move(Label_info->x(), h - kFitInfoFromBottom);

    // Lane A's label follows its font at once (auto-size), and the window's size is read
    // afresh at every test.
    const auto fits = [this, top](int points) {
        Label1->setFontSize(points);
        return Label1->width() < width() - kFitRightMargin &&
               Label1->height() < (height() - top) / 2;
    };
    const int size = largestFittingSize(1, kFitMaxPoints, fits);
    Label1->setFontSize(size);
    Label2->setFontSize(size);

    Label1->setAutoSize(false);
    Label2->setAutoSize(false);
    // The measuring captions give way to the lanes' own.
    paint(kLaneAChanged | kLaneBChanged);
    Timer1->start();
}

} // namespace tavrena
