#pragma once

#include "images/imageparser.h"

#include <QByteArray>
#include <QString>
#include <QVector>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of ELF images. The file is loaded whole at construction; the
// program segments that lie in the supervisory flash and in the main flash
// are kept, and dword reads are answered from the bytes the file supplies for
// them (never from the part of a segment's memory size beyond its file size).
class ElfFile : public ImageParser
{
public:
    // Throws Model::Exception when the file is not a readable ELF image, is
    // big-endian, has a segment whose bytes lie outside the file, or lacks a
    // supervisory-flash or main-flash segment.
    explicit ElfFile(const QString& path);
    ~ElfFile() override;

    QString getTag() const override;
    using ImageParser::readDword;
    // Lower-case hexadecimal without leading zeros.
    QByteArray readDword(const QString& address) override;

    // The four image bytes from the address on: supervisory-flash segments are
    // searched first, then main-flash segments, each in program-header order.
    // Throws "Address [0x%1] not found in ELF image" when no segment holds them.
    const uchar* findAddress(unsigned address) const;

    static const QString Tag;

protected:
    quint64 dataCapacity() const override;

private:
    struct Segment
    {
        quint64 physicalAddress = 0;
        quint64 memorySize = 0;
        quint64 fileSize = 0;
        quint64 fileOffset = 0;
    };

    void load();
    const uchar* findIn(const QVector<Segment>& segments, unsigned address) const;

    QByteArray m_image;
    QVector<Segment> m_sflashSegments;
    QVector<Segment> m_mainFlashSegments;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
