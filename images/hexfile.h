#pragma once

#include "images/imageparser.h"
#include "images/linereader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of Intel HEX images with 32-bit linear addresses. It never holds
// the whole file: the 64 KiB supervisory-flash window is read once, at
// construction, and main-flash reads are served from one cached 64 KiB window,
// which is loaded again by scanning the file from its start when a read falls
// outside it. Every record is checked (digits, byte count, checksum, range)
// before its bytes are used.
class HexFile : public ImageParser
{
public:
    // Throws Model::Exception when the file cannot be opened, is not
    // little-endian, or its supervisory-flash window cannot be read.
    HexFile(const QString& path, bool littleEndian);
    ~HexFile() override;

    QString getTag() const override;
    using ImageParser::readDword;
    // Eight digits in the file's letter case, NUL characters where the image
    // holds no data.
    QByteArray readDword(const QString& address) override;

    // Reads on from the current line to the extended linear address record of
    // the address's 64 KiB segment; the reader then stands after it.
    bool findBaseAddress(unsigned address);
    bool findBaseAddress(const QString& address);
    void prebufferSflashSection();
    void prebufferMainFlashData(const QString& address);
    QByteArray readSflashDword(const QString& address);
    QByteArray readMainFlashDword(const QString& address);
    QByteArray readMainFlashDword(unsigned address);

    static const QString Tag;

protected:
    quint64 dataCapacity() const override;

private:
    struct Record;
    Record readRecord(const LineReader::Line& line) const;
    [[noreturn]] void throwBadRecord(const QString& what) const;
    [[noreturn]] void throwSflashOverflow(const QString& what) const;

    QFile m_file;
    LineReader m_lines;
    quint32 m_mainFlashStart = 0;
    // Offset just past the data that the window's records reach.
    quint32 m_mainFlashLength = 0;
    // Each window as hexadecimal text: byte k at characters 2k and 2k+1.
    QByteArray m_mainFlashBuffer;
    QByteArray m_sflashBuffer;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
