// Arbitrary bytes, in arbitrary chunks, through the serial line assembly into the intake,
// then one refresh tick and one alert tick.

#include "fuzz_common.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavrena;
    TForm1& form = fuzz::window();
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is cut into data events.
    const size_t chunk = 1 + data[0] % 64;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    for (size_t at = 0; at < length; at += chunk) {
        form.takeSerialBytes(QByteArrayView(bytes + at, qsizetype(std::min(chunk, length - at))));
        fuzz::tickAndCheck(form);
    }
    fuzz::tickAndCheck(form);
    return 0;
}
