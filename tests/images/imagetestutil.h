#pragma once

// Fixtures for the image tests: records with correct checksums, files in a
// private directory, small ELF images and the peer tools.

#include "model/flashbank.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ImageTest {

// One Intel HEX record line (no line end), checksum computed.
QByteArray hexRecord(unsigned type, unsigned offset, const QByteArray& data);
QByteArray hexData(unsigned offset, const QByteArray& data);
QByteArray hexSegment(unsigned upper16);
extern const QByteArray HexEnd;

// One S-record line (no line end): the address takes `addressBytes` bytes.
QByteArray srecRecord(char type, quint32 address, int addressBytes, const QByteArray& data);
QByteArray s3(quint32 address, const QByteArray& data);
extern const QByteArray SrecEnd;

// The lines, each ended by "\n".
QByteArray lines(const QList<QByteArray>& records);

// `count` bytes 00 01 02 ... wrapping at 0x100, starting at `first`.
QByteArray counting(int count, int first = 0);
QByteArray le32(quint32 value);

// An ELF program segment for buildElf.
struct ElfSegment
{
    quint64 physicalAddress = 0;
    quint64 memorySize = 0;
    QByteArray bytes;
    // When set, the program header claims this file size instead of bytes.size().
    quint64 claimedFileSize = 0;
};
QByteArray buildElf32(const QList<ElfSegment>& segments, bool bigEndian = false);

// A memory layout with two XQIF banks: the supervisory-flash window (64 KiB)
// whose pointer leads to configuration structures in the main flash.
struct Layout
{
    QByteArray sflash;
    QByteArray mainFlash;
    static constexpr quint32 MainFlashStart = 0x10000000;
    // Where mainFlash lies.
    quint32 mainFlashAddress = MainFlashStart;
    QList<Vexmor::Model::FlashBank> banks;
};
// The structures at 0x10001000, in 8 KiB of main flash from 0x10000000.
Layout twoBankLayout();
// The structures at the ends of 64 KiB windows, in 0x20200 bytes of main
// flash from 0x1000FF03: the chip count and the pointer after it in different
// windows, and a memory-configuration slot that straddles a window's end.
Layout straddlingLayout();

// Runs a peer tool; returns its exit code, or -1 when it cannot start.
int run(const QString& program, const QStringList& args, QByteArray* output = nullptr);

} // namespace ImageTest
