#pragma once

#include "images/image_writer.h"

namespace Vexmor {
namespace VxpModel {

// Motorola S-record types (the digit after the "S").
enum class srec_record : uint8_t {
    header = 0,
    data_16 = 1,
    data_24 = 2,
    data_32 = 3,
    count_16 = 5,
    count_24 = 6,
    end_32 = 7,
    end_24 = 8,
    end_16 = 9,
};

// Writes Motorola S-records with 32-bit addresses: the S0 header, S3 data
// records of up to 64 bytes and the S7 end record. Upper-case digits, one "\n"
// after every record.
class srec_writer : public image_writer
{
public:
    void process_all(std::string& out) override;
    void process_next(std::string& out) override;
    void process_footer(std::string& out) override;
    void process_header(std::string& out) override;

    void write_s19_rec(uint32_t address, srec_record type, const std::vector<uint8_t>& data, std::string& out);
    void write_hdr_rec(std::string& out);
    void write_eof_rec(std::string& out);
    void process_section(const data_section& section, std::string& out);

    // The data of the header record.
    static const char hdr_txt[];
};

} // namespace VxpModel
} // namespace Vexmor
