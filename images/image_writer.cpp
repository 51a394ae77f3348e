/*
 * Keeps the sections waiting to be written sorted, with a gap between neighbours. Both add_chunk
 * overloads end in insert_section, which makes its checks before it changes the list, then extends
 * a neighbour, fuses two of them or inserts a new section.
 */
#include "images/image_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Vexmor {
namespace VxpModel {

image_writer::~image_writer() = default;

void image_writer::add_chunk(const std::vector<uint8_t>& data, uint32_t address)
{
    insert_section(data, address);
}

void image_writer::add_chunk(std::vector<uint8_t>&& data, uint32_t address)
{
    insert_section(std::move(data), address);
}

template <typename Bytes>
void image_writer::insert_section(Bytes&& data, uint32_t address)
{
    if (data.empty())
        throw std::invalid_argument("Data section with zero size");
    // The exclusive end needs 64 bits: data whose last byte is at 0xFFFFFFFF ends at 0x100000000,
    // which is still accepted.
    const uint64_t end = uint64_t(address) + data.size();
    // A section must not wrap round to low addresses.
    if (end > (uint64_t(1) << 32))
        throw std::invalid_argument("Data section runs past address 0xFFFFFFFF");

    // Sections are sorted and disjoint, so only the two neighbours of the new
    // one can overlap or touch it.
    auto next = std::upper_bound(sections.begin(), sections.end(), address,
                                 [](uint32_t a, const data_section& s) { return a < s.address; });
    // upper_bound skips a section starting at this very address, so that case is caught by the
    // check on the previous one.
    if (next != sections.end() && next->address < end)
        throw std::invalid_argument("Data section overlaps with existing data");
    const bool hasPrevious = next != sections.begin();
    if (hasPrevious) {
        const data_section& previous = *(next - 1);
        if (uint64_t(previous.address) + previous.data.size() > address)
            throw std::invalid_argument("Data section overlaps with existing data");
    }

    const bool touchesNext = next != sections.end() && next->address == end;
    if (hasPrevious && uint64_t((next - 1)->address) + (next - 1)->data.size() == address) {
        data_section& previous = *(next - 1);
        previous.data.insert(previous.data.end(), data.begin(), data.end());
        // The new bytes may close a gap: 0x10 bytes at 0x110 join 0x100-0x10F and 0x120-0x12F into
        // one section. The next section's bytes are copied before it is erased.
        if (touchesNext) {
            previous.data.insert(previous.data.end(), next->data.begin(), next->data.end());
            sections.erase(next);
        }
        return;
    }
    if (touchesNext) {
        next->data.insert(next->data.begin(), data.begin(), data.end());
        next->address = address;
        return;
    }
    sections.insert(next, data_section{address, std::forward<Bytes>(data)});
}

} // namespace VxpModel
} // namespace Vexmor
