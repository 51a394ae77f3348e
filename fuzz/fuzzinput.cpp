/*
 * Feeds fuzzer input to image readers through one temporary file, whose path is kept for the life
 * of the process. Each input overwrites the last, so a reader must be done with the file before
 * the next call.
 */
#include "fuzzinput.h"

#include "model/vxmodelexception.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Fuzz {

namespace {

QString& path()
{
    static QString p;
    return p;
}

void removeInput()
{
    if (!path().isEmpty())
        QFile::remove(path());
}

} // namespace

QString inputFile(const uint8_t* data, size_t size)
{
    if (path().isEmpty()) {
        QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vxp-fuzz-XXXXXX"));
        const int fd = mkstemp(name.data());
        if (fd < 0)
            std::abort();
        // Only the unique name is needed; the file is reopened by path for each input.
        close(fd);
        path() = QFile::decodeName(name);
        std::atexit(removeInput);
    }
    QFile f(path());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    return path();
}

void exercise(Vexmor::VxpModel::ImageParser::ImageParser& reader, const uint8_t* data, size_t size)
{
    try {
        reader.parseXQIFConfig();
    } catch (const Vexmor::Model::Exception&) {
    }
    // The input's last four bytes, in host byte order, replace this default address; shorter
    // inputs keep it.
    unsigned named = 0x1000FFFE;
    if (size >= 4)
        std::memcpy(&named, data + size - 4, 4);
    for (unsigned address : {0x16000000u, 0x1600FFFDu, 0x10000000u, 0x1000FFFEu, named, 0x10000000u}) {
        // Caught per address, so one failed read doesn't skip the rest.
        try {
            reader.readDword(address);
        } catch (const Vexmor::Model::Exception&) {
        }
    }
}

void silenceLog()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace Fuzz
