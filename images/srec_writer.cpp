/*
 * Turns data sections into S-record text appended to the caller's string. Output is either
 * complete through process_all, or in steps: process_header, process_next for each batch of
 * sections, then process_footer. Both ways end in put_record, which formats a single record into
 * space its caller has already reserved.
 */
#include "images/srec_writer.h"

#include "images/recordformat.h"

#include <algorithm>

namespace Vexmor {
namespace VxpModel {

using namespace RecordFormat;

const char srec_writer::hdr_txt[] = "1";

namespace {

constexpr size_t MaxRecordData = 64;
// "S", type, count, checksum and "\n" around the address and data digits.
constexpr size_t RecordFrame = 1 + 1 + 2 + 2 + 1;

// The number of address bytes each record type carries.
unsigned address_bytes(srec_record type)
{
    switch (type) {
    case srec_record::data_24:
    case srec_record::count_24:
    case srec_record::end_24:
        return 3;
    case srec_record::data_32:
    case srec_record::end_32:
        return 4;
    default:
        return 2;
    }
}

// Writes through a raw pointer without any bounds check, so the caller must have made room for
// RecordFrame plus two digits per address and data byte. Returns the position just past the
// newline, from which the next record goes on.
char* put_record(char* p, srec_record type, uint32_t address, const uint8_t* data, size_t count)
{
    const unsigned width = address_bytes(type);
    // The count covers address, data and the checksum byte: a full S3 record has 64 + 4 + 1 = 69,
    // written as 45.
    const unsigned length = unsigned(count) + width + 1;
    unsigned sum = length;
    *p++ = 'S';
    *p++ = char('0' + unsigned(type));
    p = put_byte(p, length);
    for (unsigned i = width; i-- > 0;) {
        const unsigned byte = (address >> (8 * i)) & 0xFF;
        sum += byte;
        p = put_byte(p, byte);
    }
    p = put_bytes(p, data, count, sum);
    // The checksum is the complement of the low byte of the sum over count, address and data. The
    // end record has count 5 and address 0, so it gets FA.
    p = put_byte(p, ~sum & 0xFF);
    *p++ = '\n';
    return p;
}

} // namespace

void srec_writer::write_s19_rec(uint32_t address, srec_record type, const std::vector<uint8_t>& data,
                                std::string& out)
{
    const size_t old = out.size();
    out.resize(old + RecordFrame + 2 * (address_bytes(type) + data.size()));
    char* end = put_record(&out[old], type, address, data.data(), data.size());
    out.resize(size_t(end - out.data()));
}

void srec_writer::write_hdr_rec(std::string& out)
{
    const std::vector<uint8_t> text(hdr_txt, hdr_txt + sizeof(hdr_txt) - 1);
    write_s19_rec(0, srec_record::header, text, out);
}

void srec_writer::write_eof_rec(std::string& out)
{
    write_s19_rec(0, srec_record::end_32, {}, out);
}

void srec_writer::process_section(const data_section& section, std::string& out)
{
    const uint8_t* bytes = section.data.data();
    const size_t size = section.data.size();
    // Rounds up for a partial last record: 100 bytes take 2 records. An exact multiple, or an
    // empty section, reserves one too many, which the final resize cuts off.
    const size_t records = size / MaxRecordData + 1;
    const size_t old = out.size();
    out.resize(old + 2 * size + records * (RecordFrame + 8));
    // Taken only after the resize, which may move the string's buffer.
    char* const begin = &out[0];
    char* p = begin + old;

    // add_chunk keeps every section below 2^32, so addresses never wrap.
    for (size_t done = 0; done < size; done += MaxRecordData) {
        const size_t length = std::min(MaxRecordData, size - done);
        p = put_record(p, srec_record::data_32, uint32_t(section.address + done), bytes + done, length);
    }
    out.resize(size_t(p - begin));
}

void srec_writer::process_header(std::string& out)
{
    write_hdr_rec(out);
}

void srec_writer::process_next(std::string& out)
{
    upper = -1;
    for (const data_section& section : sections)
        process_section(section, out);
    // Written sections are dropped so that the next call doesn't write them again.
    sections.clear();
}

void srec_writer::process_footer(std::string& out)
{
    write_eof_rec(out);
}

void srec_writer::process_all(std::string& out)
{
    upper = -1;
    write_hdr_rec(out);
    for (const data_section& section : sections)
        process_section(section, out);
    write_eof_rec(out);
}

} // namespace VxpModel
} // namespace Vexmor
