/*
 * Turns the held sections into Intel HEX text appended to the caller's string. process_section
 * grows that string once to an upper bound, lets put_record fill it through a raw pointer and
 * trims it to what was written. The upper address bits last announced carry over between sections,
 * so process_all and process_next reset them before their loops.
 */
#include "images/hex_writer.h"

#include "images/recordformat.h"

#include <algorithm>

namespace Vexmor {
namespace VxpModel {

using namespace RecordFormat;

namespace {

constexpr size_t MaxRecordData = 64;
constexpr uint64_t SegmentSize = 0x10000;
// ':', count, address, type, checksum and "\n" around the data digits.
constexpr size_t RecordFrame = 1 + 2 + 4 + 2 + 2 + 1;
constexpr size_t ElaRecordSize = RecordFrame + 4;

char* put_record(char* p, uint16_t address, unsigned type, const uint8_t* data, size_t count)
{
    unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF) + type;
    *p++ = ':';
    p = put_byte(p, unsigned(count));
    p = put_byte(p, address >> 8);
    p = put_byte(p, address & 0xFF);
    p = put_byte(p, type);
    p = put_bytes(p, data, count, sum);
    // The checksum makes all record bytes add up to 0 modulo 256. The end-of-file record sums to
    // 1, giving 0xFF; the outer mask turns 0x100 into 0 when the sum's low byte is already 0.
    p = put_byte(p, (0x100 - (sum & 0xFF)) & 0xFF);
    *p++ = '\n';
    return p;
}

} // namespace

void hex_writer::write_hex_rec(uint16_t address, hex_record type, const std::vector<uint8_t>& data,
                               std::string& out)
{
    // The count field has two digits, so data must not exceed 255 bytes.
    const size_t old = out.size();
    out.resize(old + RecordFrame + 2 * data.size());
    char* end = put_record(&out[old], address, unsigned(type), data.data(), data.size());
    out.resize(size_t(end - out.data()));
}

void hex_writer::write_ela_rec(uint32_t address, std::string& out)
{
    write_hex_rec(0, hex_record::extended_linear_address,
                  {uint8_t(address >> 24), uint8_t((address >> 16) & 0xFF)}, out);
}

void hex_writer::write_eof_rec(std::string& out)
{
    write_hex_rec(0, hex_record::end_of_file, {}, out);
}

void hex_writer::process_section(const data_section& section, std::string& out)
{
    const uint8_t* bytes = section.data.data();
    const size_t size = section.data.size();
    // Every record, cut records at 64 KiB boundaries and one address record
    // per segment included.
    const size_t segments = size / SegmentSize + 2;
    // For 100 bytes at 0xFFF0 this allows 1 + 2 = 3 data records, just what the cuts into 16, 64
    // and 20 bytes need.
    const size_t records = size / MaxRecordData + segments;
    const size_t old = out.size();
    out.resize(old + 2 * size + records * RecordFrame + segments * ElaRecordSize);
    // Taken after the resize: growing the string during the loop would invalidate both pointers.
    char* const begin = &out[0];
    char* p = begin + old;

    uint64_t address = section.address;
    size_t done = 0;
    while (done < size) {
        // The reset value -1 equals no 16-bit value, so even a section at address 0 gets its
        // address record.
        if (int32_t(address >> 16) != upper) {
            const uint8_t ela[2] = {uint8_t(address >> 24), uint8_t((address >> 16) & 0xFF)};
            p = put_record(p, 0, unsigned(hex_record::extended_linear_address), ela, 2);
            upper = int32_t(address >> 16);
        }
        const size_t length =
            std::min({MaxRecordData, size - done, size_t(SegmentSize - (address & (SegmentSize - 1)))});
        p = put_record(p, uint16_t(address & 0xFFFF), unsigned(hex_record::data), bytes + done, length);
        done += length;
        address += length;
    }
    out.resize(size_t(p - begin));
}

void hex_writer::process_header(std::string&)
{
}

void hex_writer::process_next(std::string& out)
{
    upper = -1;
    for (const data_section& section : sections)
        process_section(section, out);
    // Dropping the sections keeps the next call from writing them again.
    sections.clear();
}

void hex_writer::process_footer(std::string& out)
{
    write_eof_rec(out);
}

void hex_writer::process_all(std::string& out)
{
    upper = -1;
    for (const data_section& section : sections)
        process_section(section, out);
    write_eof_rec(out);
}

} // namespace VxpModel
} // namespace Vexmor
