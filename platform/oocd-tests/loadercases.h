#pragma once
// Programming files that OpenOCD's image loader refuses, beside well-formed
// files of the same data: a program or a verify of one of the refused files
// must fail with OpenOCD's own words, on the stand-in as on a real
// installation, and a well-formed one must reach the device byte for byte.
// Shared by the stand-in's tests and the end-to-end tests of the window.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace OocdTest {

enum class LoaderFile
{
    HexWithoutEnd,      // Intel HEX cut at a record boundary, no end-of-file record
    SrecWithoutEnd,     // S-record cut at a record boundary, no S5/S7/S8/S9
    RelocatableElf,     // an ELF object without program headers
    HexWithTrailingJunk,// a valid Intel HEX file, binary junk after its end-of-file record
    WellFormedHex,
    WellFormedSrec,
};

struct LoaderCase
{
    const char* row;
    LoaderFile file;
    QString fileName;   // with the suffix that names its format to the window
    QString refusal;    // what OpenOCD says of it; empty when it takes the file
};

QList<LoaderCase> loaderCases();

// Writes the case's file of `bytes` at `base` to `path` (with objcopy, then
// cut or extended); returns what went wrong, empty on success.
QString writeLoaderFile(LoaderFile file, const QByteArray& bytes, quint32 base, const QString& path);

} // namespace OocdTest

Q_DECLARE_METATYPE(OocdTest::LoaderFile)
