#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexmor {
namespace VxpModel {

// A run of bytes at consecutive addresses from `address` on.
struct data_section
{
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// Turns memory read back from a device into the text of one image file. The
// caller adds sections with add_chunk and has the writer append records to a
// text it supplies and then writes to the file: header, any number of
// (add_chunk, process_next) pairs, footer. The writer does no file access, and
// after process_next it holds nothing, so memory stays bounded by one chunk and
// its text. Refused input throws std::invalid_argument and changes nothing.
class image_writer
{
public:
    // Header, every section (which are kept) and the end record.
    virtual void process_all(std::string& out) = 0;
    // The records of every section added so far, which are then dropped.
    virtual void process_next(std::string& out) = 0;
    virtual void process_footer(std::string& out) = 0;
    virtual void process_header(std::string& out) = 0;
    virtual ~image_writer();

    // Adds a copy of the bytes at the address. Empty data, bytes that overlap a
    // held section and bytes that would run past address 0xFFFFFFFF are refused.
    void add_chunk(const std::vector<uint8_t>& data, uint32_t address);
    // The same, taking the bytes over instead of copying them: a caller that
    // hands over each chunk it read holds one chunk at a time, not two.
    void add_chunk(std::vector<uint8_t>&& data, uint32_t address);

protected:
    template <typename Bytes>
    void insert_section(Bytes&& data, uint32_t address);

    // Sorted by address, never overlapping, never touching.
    std::vector<data_section> sections;
    // Upper 16 address bits named by the last extended linear address record
    // of the current pass, or -1.
    int32_t upper = -1;
};

} // namespace VxpModel
} // namespace Vexmor
