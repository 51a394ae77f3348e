#pragma once

#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The format a programming file's suffix names, in any case. A raw binary
// has no mark of its own: whatever it holds is programmed as it stands.
enum class ImageFormat { Unknown, Raw, IntelHex, SRecord, Elf };

ImageFormat imageFormatOf(const QString& path);

// What a look at a programming file finds.
enum class ImageFileCheck {
    // A regular, readable file that starts as its suffix's format must (a
    // raw binary or an unknown suffix: any content).
    Usable,
    Missing,
    // A folder, a fifo, a device or a socket.
    NotRegular,
    Unreadable,
    // The first bytes are not those of the suffix's format: an Intel HEX
    // file starts with a record's ':', an S-record file with a record
    // "S0" to "S9", an ELF file with the ELF magic. The readers take no
    // byte before the first record (no blank, no byte-order mark).
    WrongContent,
};

// Looks at `path` (a symbolic link is followed) without ever waiting on it,
// so that the GUI thread may call it: the file's type is checked before it
// is opened, the open cannot block should the file have been swapped for a
// fifo meanwhile, and the opened file is checked again. Only its first bytes
// are read.
ImageFileCheck checkImageFile(const QString& path);

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
