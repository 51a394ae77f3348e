#pragma once

#include "images/recordfile.h"

#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of Intel HEX images: data records under extended linear (32-bit)
// or extended segment (20-bit) addresses. A record that runs past offset
// 0xFFFF goes on at the next address under a linear address; under a segment
// address it wraps round to the segment's start, as the format defines. The
// supervisory-flash window must hold all of its segment's data: a record that
// runs past its end, or an extended linear address record for the next
// segment right after it, fails with BufferOverflow.
class HexFile : public RecordFile
{
public:
    // Throws Model::Exception when the file cannot be opened, is not
    // little-endian, or its supervisory-flash window cannot be read.
    HexFile(const QString& path, bool littleEndian);

    QString getTag() const override;

    static const QString Tag;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
