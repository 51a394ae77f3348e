#pragma once

// The probe firmware container (.vxacd): a 32-byte header, then the payload.
// All numbers are little-endian.
//
//   0  4  magic "VXAC"
//   4  2  container format, 1
//   6  2  header size, 32
//   8  4  firmware major
//  12  4  firmware minor
//  16  4  firmware build
//  20  4  payload length; the file holds exactly header + payload
//  24  4  CRC-32 of the payload
//  28  4  CRC-32 of header bytes 0 to 27

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexmor {
namespace VxBridgeSim {

struct FirmwareVersion
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};

constexpr std::size_t FirmwareHeaderSize = 32;
constexpr uint16_t FirmwareFormat = 1;
// No probe holds more; a larger length field marks a damaged header.
constexpr uint32_t FirmwareMaxPayload = 16u * 1024u * 1024u;

// CRC-32 as Ethernet and zip use it (reflected 0xEDB88320, all ones in and out).
uint32_t crc32(const uint8_t* data, std::size_t size);

// Checks a whole image. On success fills version; otherwise says why.
bool checkFirmwareImage(const std::vector<uint8_t>& image, FirmwareVersion* version, std::string* why);

// Reads and checks the image at the UTF-8 path. Returns VxBridgeOk,
// VxBridgeErrFileAccess or VxBridgeErrBadImage.
int readFirmwareImage(const std::string& path, FirmwareVersion* version, std::string* why);

std::vector<uint8_t> buildFirmwareImage(const FirmwareVersion& version, const std::vector<uint8_t>& payload);

} // namespace VxBridgeSim
} // namespace Vexmor
