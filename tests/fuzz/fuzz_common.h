#pragma once
// One offscreen window shared by every input of a fuzzing run, as in a long real run: its
// timers are stopped (the fuzzer ticks them) and its tone is silent.

#include "platform/tone.h"
#include "window/unit1.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>

namespace tavrena::fuzz {

class SilentTone : public Tone {
public:
    void Start(int, int, std::function<void()> ended) override {
        if (ended)
            ended();
    }
    bool Sounding() const override { return false; }
    void Stop() override {}
};

inline TForm1& window() {
    static TForm1* form = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        static SilentTone tone;
        auto* f = new TForm1;
        f->setTone(&tone);
        f->Timer1->stop();
        f->Timer2->stop();
        return f;
    }();
    return *form;
}

// One refresh tick and one alert tick, then the invariants every input must keep: an
// unfinished line of at most 64 KiB, no line feed left in it, a staleness count in 0..101.
inline void tickAndCheck(TForm1& form) {
    form.Timer1Timer(&form);
    form.Timer2Timer(&form);
    if (form.Links->Rx_text.size() > 65536 || form.Links->Rx_text.contains('\n') ||
        form.board().staleCount() < 0 || form.board().staleCount() > 101)
        std::abort();
}

} // namespace tavrena::fuzz
