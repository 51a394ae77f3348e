#pragma once

#include "images/imageparser.h"
#include "images/linereader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of Motorola S-record images with 32-bit addresses (S3 data).
// Built like HexFile: the supervisory-flash window is read at construction
// and main-flash reads are served from one cached 64 KiB window. A run of data
// records ends at an S7 end record or at an S5/S6 count record, which come
// after the data. Every record is checked before its bytes are used.
class SrecFile : public ImageParser
{
public:
    // Throws Model::Exception when the file cannot be opened, is not
    // little-endian, or its supervisory-flash window cannot be read.
    SrecFile(const QString& path, bool littleEndian);
    ~SrecFile() override;

    QString getTag() const override;
    using ImageParser::readDword;
    // Eight digits in the file's letter case, NUL characters where the image
    // holds no data.
    QByteArray readDword(const QString& address) override;

    // Reads on from the current line to the first S3 record of the address's
    // 64 KiB segment, which becomes the current line: a run starts with it.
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

    QFile m_file;
    QByteArray m_currentLine;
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
