#pragma once

#include "images/recordfile.h"

#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of Motorola S-record images: S1, S2 and S3 data records (16-,
// 24- and 32-bit addresses), which one file may mix. The data ends at an
// S5/S6 count record or an S7/S8/S9 end record; an S0 header may stand before
// the data. A record that runs past the end of a 64 KiB segment goes on at the
// next address.
class SrecFile : public RecordFile
{
public:
    // Throws Model::Exception when the file cannot be opened, is not
    // little-endian, or its supervisory-flash window cannot be read.
    SrecFile(const QString& path, bool littleEndian);

    QString getTag() const override;

    static const QString Tag;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
