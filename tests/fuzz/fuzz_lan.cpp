// Arbitrary datagrams through the LAN link's receive path, then one refresh tick and one
// alert tick. The input is cut into datagrams by a two-byte length before each.

#include "fuzz_common.h"

#include "core/charset.h"

#include <QComboBox>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrena;
    TForm1& form = fuzz::window();
    if (size == 0)
        return 0;
    // The first byte is the device ID chosen in the window (one character, or none).
    form.ComboBox_ID->setEditText(data[0] < 0x20 ? QString()
                                                 : QString(charset::character(data[0])));
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t want = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = std::min(want, size - at);
        form.takeDatagram(QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(take)));
        at += take;
        fuzz::tickAndCheck(form);
    }
    return 0;
}
