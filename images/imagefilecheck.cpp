/*
 * Decides from a file's type and first bytes whether it can be used as the format its suffix
 * names. checkImageFile goes from cheap to costly tests: the path, the type by name, the open, the
 * type by descriptor and last the content. imageFormatOf picks the mark that startsAs then
 * compares with the bytes from readHead.
 */
#include "images/imagefilecheck.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

namespace {

// The literal is split because a hex escape would otherwise take the E as one more digit.
constexpr char ElfMagic[] = "\x7f" "ELF";
constexpr int ElfMagicSize = int(sizeof(ElfMagic)) - 1;
// Enough for the longest mark.
constexpr int HeadSize = ElfMagicSize;

// ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
ImageFileCheck failureOf(int error)
{
    return error == ENOENT || error == ENOTDIR ? ImageFileCheck::Missing : ImageFileCheck::Unreadable;
}

// Each size test comes before the bytes are looked at, since a short file leaves the rest of head
// unset.
bool startsAs(ImageFormat format, const char* head, int size)
{
    switch (format) {
    case ImageFormat::IntelHex:
        return size >= 1 && head[0] == ':';
    case ImageFormat::SRecord:
        return size >= 2 && head[0] == 'S' && head[1] >= '0' && head[1] <= '9';
    case ImageFormat::Elf:
        return size >= ElfMagicSize && std::memcmp(head, ElfMagic, ElfMagicSize) == 0;
    case ImageFormat::Raw:
    case ImageFormat::Unknown:
        break;
    }
    return true;
}

// Up to `size` bytes from the start of the open file; -1 on a read error.
int readHead(int fd, char* head, int size)
{
    int got = 0;
    // One read may return fewer bytes than asked for, so it repeats until the buffer is full or
    // the file ends; an interrupted call is retried.
    while (got < size) {
        const ssize_t n = ::read(fd, head + got, size_t(size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += int(n);
    }
    return got;
}

} // namespace

ImageFormat imageFormatOf(const QString& path)
{
    // Only the text after the last dot counts: "a.bin.HEX" is Intel HEX.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("hex"))
        return ImageFormat::IntelHex;
    if (suffix == QLatin1String("srec"))
        return ImageFormat::SRecord;
    if (suffix == QLatin1String("elf"))
        return ImageFormat::Elf;
    if (suffix == QLatin1String("bin"))
        return ImageFormat::Raw;
    return ImageFormat::Unknown;
}

ImageFileCheck checkImageFile(const QString& path)
{
    if (path.isEmpty())
        return ImageFileCheck::Missing;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return failureOf(errno);
    // Opening a device or a fifo can already do something (or wait for a
    // writer): such a file is never opened.
    if (!S_ISREG(info.st_mode))
        return ImageFileCheck::NotRegular;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failureOf(errno);
    ImageFileCheck result = ImageFileCheck::Usable;
    char head[HeadSize];
    // Asks the descriptor, because the path may name another file by now.
    if (::fstat(fd, &info) != 0) {
        result = ImageFileCheck::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        result = ImageFileCheck::NotRegular;
    } else {
        // An empty file gives 0 bytes: WrongContent for .hex, .srec and .elf, but Usable for .bin.
        const int got = readHead(fd, head, HeadSize);
        if (got < 0)
            result = ImageFileCheck::Unreadable;
        else if (!startsAs(imageFormatOf(path), head, got))
            result = ImageFileCheck::WrongContent;
    }
    ::close(fd);
    return result;
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
