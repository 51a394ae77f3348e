/*
 * Reads a little-endian ELF image into memory and serves 32-bit words from it by physical address.
 * The constructor runs load, which copies the file, checks the headers with libelf and sorts the
 * segments into main flash and supervisory flash; a failure throws, so a constructed object has at
 * least one segment of each kind. readDword then goes through findAddress and findIn to a pointer
 * into m_image. Such pointers and the stored file offsets hold only as long as m_image stays
 * unchanged.
 */
#include "images/elffile.h"

#include "model/vxmodelexception.h"

#include <QDebug>
#include <QFile>
#include <QObject>

#include <gelf.h>
#include <libelf.h>

#include <memory>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using Model::ErrorCode;
using Model::Exception;

const QString ElfFile::Tag = QStringLiteral("[ImageParser::ElfFile]");

namespace {

constexpr quint32 MainFlashMask = 0xFF000000u;
constexpr quint32 MainFlashBase = 0x10000000u;
// Segments of eight bytes or less in the main flash are not program code.
constexpr quint64 MainFlashMinimumSize = 8;
// Segments anywhere in the megabyte of the supervisory flash count as such.
constexpr quint32 SflashMask = 0xFFF00000u;

// Lets the unique_ptr in load end the libelf descriptor on each way out, including the throws.
struct ElfCloser
{
    void operator()(Elf* elf) const { elf_end(elf); }
};

} // namespace

ElfFile::ElfFile(const QString& path_)
    : ImageParser(path_, true)
{
    load();
}

ElfFile::~ElfFile() = default;

QString ElfFile::getTag() const
{
    return Tag;
}

void ElfFile::load()
{
    const auto cannotProcess = [this]() {
        qDebug().noquote() << Tag << "Can't find or process ELF file " << path;
        return Exception(QObject::tr("Can't find or process ELF file : %1").arg(path), ErrorCode::OperationFailed);
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannotProcess();
    m_image = file.readAll();
    // readAll returns the bytes it got even when reading fails, so only the error state reveals a
    // short read.
    if (file.error() != QFileDevice::NoError)
        throw cannotProcess();
    file.close();

    // libelf requires this version handshake before its other calls.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw cannotProcess();
    // libelf reads our copy of the file: segment bytes are taken from it
    // directly, after their bounds are checked.
    const std::unique_ptr<Elf, ElfCloser> elf(elf_memory(m_image.data(), size_t(m_image.size())));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        throw cannotProcess();
    const int elfClass = gelf_getclass(elf.get());
    GElf_Ehdr header;
    if ((elfClass != ELFCLASS32 && elfClass != ELFCLASS64) || !gelf_getehdr(elf.get(), &header))
        throw cannotProcess();

    const bool little = header.e_ident[EI_DATA] == ELFDATA2LSB;
    qDebug().noquote() << Tag << "ELF file class : " << (elfClass == ELFCLASS32 ? "ELF32" : "ELF64");
    qDebug().noquote() << Tag << "ELF file encoding : " << (little ? "Little endian" : "Big endian");
    littleEndian = little;
    if (!littleEndian)
        throw Exception(QObject::tr("Only little-endian ELF images are supported"), ErrorCode::UnsupportedEndianness);

    // libelf bounds the program-header count by the file, so the loop below
    // cannot run past the table.
    size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0)
        throw cannotProcess();
    qDebug().noquote() << Tag << "Number of segments: " << count;

    const quint64 fileSize = quint64(m_image.size());
    for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(elf.get(), int(i), &ph))
            throw cannotProcess();
        qDebug().noquote() << Tag << QStringLiteral("[%1]").arg(i) << '\t'
                           << QStringLiteral("0x%1").arg(quint64(ph.p_paddr), 0, 16) << '\t'
                           << QStringLiteral("0x%1").arg(quint64(ph.p_memsz), 0, 16);
        // Compares with the remaining bytes instead of adding offset and size, since that sum
        // could wrap around in 64 bits. In a file of 1000 bytes, offset 900 leaves 100, so a size
        // of 200 is refused. The check also covers segments that the sorting below drops.
        if (ph.p_offset > fileSize || ph.p_filesz > fileSize - ph.p_offset)
            throw Exception(QObject::tr("Segment %1 of ELF file %2 reaches past the end of the file")
                                .arg(QString::number(i), path),
                            ErrorCode::InvalidInput);

        const Segment segment{ph.p_paddr, ph.p_memsz, ph.p_filesz, ph.p_offset};
        const quint32 low = quint32(ph.p_paddr);
        // The top byte decides: 0x10002000 masks to 0x10000000 and is main flash. A segment that
        // fits neither range is left out, and its addresses are later reported as not found.
        if ((low & MainFlashMask) == MainFlashBase && ph.p_memsz > MainFlashMinimumSize)
            m_mainFlashSegments.append(segment);
        else if ((low & SflashMask) == SflashStart)
            m_sflashSegments.append(segment);
    }

    if (m_sflashSegments.isEmpty())
        throw Exception(QObject::tr("Failed to parse XQIF configuration: %1")
                            .arg(QObject::tr("Sflash section not found in ELF image")),
                        ErrorCode::NotFound);
    if (m_mainFlashSegments.isEmpty())
        throw Exception(QObject::tr("Failed to parse XQIF configuration: %1")
                            .arg(QObject::tr("Main flash section not found in ELF image")),
                        ErrorCode::NotFound);
}

// Counts the bytes stored in the file, not the memory sizes, so a tail that exists only in memory
// adds nothing.
quint64 ElfFile::dataCapacity() const
{
    quint64 bytes = 0;
    for (const Segment& s : m_sflashSegments)
        bytes += s.fileSize;
    for (const Segment& s : m_mainFlashSegments)
        bytes += s.fileSize;
    return bytes;
}

// Finds the first segment whose file data holds all four bytes from the address on, or returns
// null. With 16 bytes at 0x10000000 the last match is 0x1000000C; 0x1000000D would need a byte
// beyond the end. The test for at least 4 bytes comes before the subtraction, which would
// otherwise wrap to a huge limit.
const uchar* ElfFile::findIn(const QVector<Segment>& segments, unsigned address) const
{
    for (const Segment& s : segments) {
        if (s.physicalAddress <= address && s.fileSize >= 4 && address - s.physicalAddress <= s.fileSize - 4)
            return reinterpret_cast<const uchar*>(m_image.constData()) + s.fileOffset
                   + (address - s.physicalAddress);
    }
    return nullptr;
}

// Supervisory flash is searched first and wins an overlap. The result is never null: a miss in
// both lists throws.
const uchar* ElfFile::findAddress(unsigned address) const
{
    const uchar* bytes = findIn(m_sflashSegments, address);
    if (!bytes)
        bytes = findIn(m_mainFlashSegments, address);
    if (!bytes)
        throw Exception(QObject::tr("Address [0x%1] not found in ELF image").arg(address, 0, 16),
                        ErrorCode::NotFound);
    return bytes;
}

QByteArray ElfFile::readDword(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    validateAddress(address);
    const uchar* bytes = findAddress(value);
    // Built byte by byte, so neither the host's byte order nor the alignment of the pointer
    // matters. Bytes 78 56 34 12 give "12345678"; the text has no prefix and no leading zeros, so
    // 01 00 00 00 gives "1".
    const quint32 dword = quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16
                          | quint32(bytes[3]) << 24;
    return QByteArray::number(dword, 16);
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
