// Packs a probe firmware image (.vxacd).
//   vxacd-pack MAJOR.MINOR.BUILD OUTPUT [PAYLOAD]
// Without a payload file the image carries a short banner and filler, which is
// all a simulated probe needs.

#include "firmwareimage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace Vexmor::VxBridgeSim;

namespace {

bool parseVersion(const std::string& text, FirmwareVersion* v)
{
    unsigned a = 0, b = 0, c = 0;
    char tail = 0;
    // The extra %c catches trailing text: "1.2.3" converts three fields and passes, "1.2.3x"
    // converts four and "1.2" only two, so both fail. On failure *v is left as it was.
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &a, &b, &c, &tail) != 3)
        return false;
    *v = FirmwareVersion{a, b, c};
    return true;
}

std::vector<uint8_t> fillerPayload(const std::string& version)
{
    const std::string banner = "Tarrik3 probe firmware " + version + "\n";
    std::vector<uint8_t> payload(banner.begin(), banner.end());
    uint32_t x = 0x3F410110u;
    // The banner counts towards the 4096 bytes. The seed is fixed, so the same version string
    // gives the same payload on each run.
    while (payload.size() < 4096) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator that wraps at 2^32 repeat
        // after short cycles.
        payload.push_back(uint8_t(x >> 24));
    }
    return payload;
}

} // namespace

int main(int argc, char** argv)
{
    FirmwareVersion version;
    // The argument count is tested first, so argv[1] is parsed only when it exists.
    if ((argc != 3 && argc != 4) || !parseVersion(argv[1], &version)) {
        std::fprintf(stderr, "usage: %s MAJOR.MINOR.BUILD OUTPUT [PAYLOAD]\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> payload;
    if (argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[3]);
            return 1;
        }
        payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        payload = fillerPayload(argv[1]);
    }
    if (payload.size() > FirmwareMaxPayload) {
        std::fprintf(stderr, "%s: payload larger than %u bytes\n", argv[0], FirmwareMaxPayload);
        return 1;
    }
    const std::vector<uint8_t> image = buildFirmwareImage(version, payload);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // A failed open already puts the stream in its failed state and turns the write into a no-op,
    // so this test covers the open as well.
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
