#pragma once

#include "images/image_writer.h"

namespace Vexmor {
namespace VxpModel {

// Intel HEX record types.
enum class hex_record : uint8_t {
    data = 0x00,
    end_of_file = 0x01,
    extended_segment_address = 0x02,
    start_segment_address = 0x03,
    extended_linear_address = 0x04,
    start_linear_address = 0x05,
};

// Writes Intel HEX: data records of up to 64 bytes that never cross a 64 KiB
// boundary, each pass starting with an extended linear address record, and the
// end-of-file record. Upper-case digits, one "\n" after every record.
class hex_writer : public image_writer
{
public:
    void process_all(std::string& out) override;
    void process_next(std::string& out) override;
    void process_footer(std::string& out) override;
    // Intel HEX has no header record.
    void process_header(std::string& out) override;

    void write_hex_rec(uint16_t address, hex_record type, const std::vector<uint8_t>& data, std::string& out);
    // The extended linear address record for the upper 16 bits of the address.
    void write_ela_rec(uint32_t address, std::string& out);
    void write_eof_rec(std::string& out);
    void process_section(const data_section& section, std::string& out);
};

} // namespace VxpModel
} // namespace Vexmor
