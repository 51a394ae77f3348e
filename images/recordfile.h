#pragma once

#include "images/imageparser.h"
#include "images/linereader.h"
#include "images/recorddecoder.h"
#include "images/recordwindow.h"
#include "images/windowindex.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of a text image made of records (Intel HEX, S-records); the
// format is the decoder's. It never holds the whole file. At construction one
// pass over the file reads the bytes of the 64 KiB supervisory-flash window
// from whichever records hold them, and notes for every other window where in
// the file its records lie. Main-flash reads are served from one cached 64 KiB
// window, loaded by reading only the stretch of the file its records lie in.
// A record whose bytes run past the end of a 64 KiB segment goes on at the
// next address; the bytes of an address are found in any record, in any order.
// Records whose bytes are read are checked in full first; every line is
// checked to be a record.
class RecordFile : public ImageParser
{
public:
    ~RecordFile() override;

    using ImageParser::readDword;
    // Eight digits in the file's letter case, NUL characters where the image
    // holds no data.
    QByteArray readDword(const QString& address) override;

    // Whether records of the file write bytes of the address's 64 KiB window.
    bool findBaseAddress(unsigned address) const;
    bool findBaseAddress(const QString& address) const;
    // The pass of the construction: reads the supervisory-flash window.
    void prebufferSflashSection();
    // Makes the address's window the cached one.
    void prebufferMainFlashData(const QString& address);
    QByteArray readSflashDword(const QString& address) const;
    QByteArray readMainFlashDword(const QString& address) const;
    QByteArray readMainFlashDword(unsigned address) const;

protected:
    // Throws Model::Exception when the file cannot be opened, is not
    // little-endian, or its supervisory-flash window cannot be read.
    RecordFile(const QString& path, bool littleEndian, std::unique_ptr<RecordDecoder> decoder);

    quint64 dataCapacity() const override;

private:
    void loadMainFlashWindow(quint32 start, const QString& address);
    // After a data record that lay inside one window other than the one
    // being collected: passes over the lines that follow it as long as they
    // are data records of that window too; false when it could not.
    bool skipWindowData(const RecordPiece& piece, const RecordWindow& collecting);
    // Puts the bytes of the line's record that the window holds into it,
    // after the record's full check.
    void collect(RecordWindow& window, const DecodedRecord& record, const LineReader::Line& line) const;

    std::unique_ptr<RecordDecoder> m_decoder;
    QFile m_file;
    LineReader m_lines;
    WindowIndex m_index;
    RecordWindow m_sflash;
    RecordWindow m_mainFlash;
    // Whether m_mainFlash holds a window that was read to its end.
    bool m_mainFlashLoaded = false;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
