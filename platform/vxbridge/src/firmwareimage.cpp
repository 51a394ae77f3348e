/*
 * Checks and builds probe firmware containers in memory or on disk. readFirmwareImage() takes the
 * header first and lets checkHeader() bound the payload before reading more, then passes all the
 * bytes to checkFirmwareImage(), which repeats the header check and tests the exact size and the
 * payload checksum. buildFirmwareImage() writes the same fields in the same order. The caller's
 * version is filled only once the whole image has passed.
 */
#include "firmwareimage.h"

#include "ivxbridge.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace Vexmor {
namespace VxBridgeSim {

namespace {

const uint8_t Magic[4] = {'V', 'X', 'A', 'C'};

// Joins the bytes by shifts, so the result depends on neither the host's byte order nor alignment:
// 01 02 00 00 gives 513.
uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t readLe16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void putLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Checks the header alone; on success gives the version and payload length.
bool checkHeader(const uint8_t* h, FirmwareVersion* version, uint32_t* length, std::string* why)
{
    if (!std::equal(Magic, Magic + 4, h)) {
        *why = "not a firmware image";
        return false;
    }
    if (readLe16(h + 4) != FirmwareFormat || readLe16(h + 6) != FirmwareHeaderSize) {
        *why = "unknown container format";
        return false;
    }
    // The checksum is tested before the length and version are taken, so damaged numbers are
    // turned away as a header fault. Bytes 28 to 31 hold the checksum itself and stay outside it.
    if (crc32(h, 28) != readLe32(h + 28)) {
        *why = "header checksum mismatch";
        return false;
    }
    *length = readLe32(h + 20);
    if (*length > FirmwareMaxPayload) {
        *why = "payload too large";
        return false;
    }
    version->major = readLe32(h + 8);
    version->minor = readLe32(h + 12);
    version->build = readLe32(h + 16);
    return true;
}

} // namespace

uint32_t crc32(const uint8_t* data, std::size_t size)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Zero bytes give 0, as the two inversions cancel, so an empty payload carries checksum 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool checkFirmwareImage(const std::vector<uint8_t>& image, FirmwareVersion* version, std::string* why)
{
    if (image.size() < FirmwareHeaderSize) {
        *why = "shorter than its header";
        return false;
    }
    FirmwareVersion v;
    uint32_t length = 0;
    if (!checkHeader(image.data(), &v, &length, why))
        return false;
    if (image.size() != FirmwareHeaderSize + length) {
        *why = image.size() < FirmwareHeaderSize + length ? "truncated payload" : "data after the payload";
        return false;
    }
    if (crc32(image.data() + FirmwareHeaderSize, length) != readLe32(image.data() + 24)) {
        *why = "payload checksum mismatch";
        return false;
    }
    *version = v;
    return true;
}

int readFirmwareImage(const std::string& path, FirmwareVersion* version, std::string* why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot be opened";
        return VxBridgeErrFileAccess;
    }
    std::vector<uint8_t> image(FirmwareHeaderSize);
    in.read(reinterpret_cast<char*>(image.data()), std::streamsize(image.size()));
    if (in.gcount() != std::streamsize(FirmwareHeaderSize)) {
        *why = "shorter than its header";
        return VxBridgeErrBadImage;
    }
    // The header bounds what is read: a damaged length field never makes us
    // swallow an arbitrary file.
    FirmwareVersion v;
    uint32_t length = 0;
    if (!checkHeader(image.data(), &v, &length, why))
        return VxBridgeErrBadImage;
    // One byte beyond the payload is asked for, to notice trailing data. With length 100 the
    // buffer is 133 bytes; a longer file fills them all and fails the size test against 132.
    image.resize(FirmwareHeaderSize + std::size_t(length) + 1);
    in.read(reinterpret_cast<char*>(image.data() + FirmwareHeaderSize), std::streamsize(length) + 1);
    // A short file sets only the end and fail bits, so it passes here and is reported as a
    // truncated payload below; the bad bit means a real read error.
    if (in.bad()) {
        *why = "cannot be read";
        return VxBridgeErrFileAccess;
    }
    image.resize(FirmwareHeaderSize + std::size_t(in.gcount()));
    return checkFirmwareImage(image, version, why) ? VxBridgeOk : VxBridgeErrBadImage;
}

std::vector<uint8_t> buildFirmwareImage(const FirmwareVersion& version, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out(Magic, Magic + 4);
    putLe16(out, FirmwareFormat);
    putLe16(out, uint16_t(FirmwareHeaderSize));
    putLe32(out, version.major);
    putLe32(out, version.minor);
    putLe32(out, version.build);
    putLe32(out, uint32_t(payload.size()));
    putLe32(out, crc32(payload.data(), payload.size()));
    // The checksum is worked out before putLe32() appends anything, while out holds exactly the 28
    // bytes it covers.
    putLe32(out, crc32(out.data(), out.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace VxBridgeSim
} // namespace Vexmor
