// The file work of the base strategy: turning a read's memory dumps into the
// user's output file, and the custom flash-loader settings of the families
// that offer them.

#include "backend/strategies/baseprogrammingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "images/hex_writer.h"
#include "images/srec_writer.h"
#include "model/target.h"
#include "model/vxcommontypes.h"
#include "model/vxmodelexception.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::StatusType;
using Model::Target;

namespace {

// Dumps are read, converted and written this much at a time, so a read of
// any size holds one chunk and its text in memory.
constexpr qint64 ChunkSize = 1048576;
constexpr quint64 AddressSpaceEnd = Q_UINT64_C(1) << 32;

const QString QspiConfigFileName = QStringLiteral("qspi_config.cfg");

// One dump as it will be converted.
struct Dump
{
    QString path;
    QString address_text;
    quint32 address = 0;
};

Exception readFailed()
{
    return Exception(BaseProgrammingStrategy::tr("Read device failed"), ErrorCode::OperationFailed);
}

std::unique_ptr<image_writer> writerFor(QString const& out_file)
{
    if (QFileInfo(out_file).suffix().toLower() == QLatin1String("hex"))
        return std::make_unique<hex_writer>();
    return std::make_unique<srec_writer>();
}

void writeText(QSaveFile& out, std::string const& text, qint64& written)
{
    if (text.empty())
        return;
    if (out.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        qCritical().noquote() << BaseProgrammingStrategy::Tag << "Failed to write output file:" << out.fileName()
                              << out.errorString();
        throw readFailed();
    }
    written += qint64(text.size());
}

// A line of "qspi_config.cfg" that OpenOCD would take for a bank description.
bool mentionsBank(QString const& line)
{
    static const QRegularExpression BankExpr(QStringLiteral("addr 0x[\\d\\w]+ size 0x[\\d\\w]+ psize 0x[\\d\\w]+"));
    return BankExpr.match(line).hasMatch();
}

// The whole of a bank description: an optional bank number, then the
// fields with hexadecimal values, in braces or bare. Nothing that TCL could
// read as a command, a variable or the end of the list fits it.
bool isBankDescription(QString const& line)
{
    static const QRegularExpression FullBankExpr(QStringLiteral(
        "^(?:\\d+\\s+)?(?:\\{\\s*%1\\s*\\}|%1)$")
                                                     .arg(QStringLiteral(
                                                         "addr\\s+0x[0-9A-Fa-f]+\\s+size\\s+0x[0-9A-Fa-f]+\\s+"
                                                         "psize\\s+0x[0-9A-Fa-f]+(?:\\s+esize\\s+0x[0-9A-Fa-f]+)?")));
    return FullBankExpr.match(line).hasMatch();
}

} // namespace

void BaseProgrammingStrategy::convertBinariesToHexOrSrec(QStringList dumps, QString const& out_file)
{
    static const QRegularExpression AddressExpr(ExtractAddressPattern);

    // Timed here, on the worker: what reaches the GUI thread comes in one
    // hand-over with the read's status, so no time measured there can tell
    // the conversion apart.
    QElapsedTimer clock;
    clock.start();
    emit m_worker_p->oocdLogMessage(QStringLiteral("Converting read binary files to ") + out_file);
    const std::unique_ptr<image_writer> writer = writerFor(out_file);

    // Every dump is checked before anything is written: its name must carry
    // its start address, and its bytes must fit below 4 GiB, so that no byte
    // is ever written at an address other than its own.
    std::vector<Dump> plan;
    plan.reserve(size_t(dumps.size()));
    for (const QString& path : qAsConst(dumps)) {
        const QRegularExpressionMatch match = AddressExpr.match(path);
        if (!match.hasMatch()) {
            qCritical().noquote() << Tag << "Failed to extract address from file name:" << path;
            throw readFailed();
        }
        Dump dump;
        dump.path = path;
        dump.address_text = match.captured(1);
        bool ok = false;
        const qulonglong address = dump.address_text.toULongLong(&ok, 10);
        if (!ok || address >= AddressSpaceEnd) {
            m_worker_p->logErrorMessage(
                QStringLiteral("Error: The dump %1 starts at %2, beyond the 32-bit address space")
                    .arg(path, dump.address_text));
            throw readFailed();
        }
        dump.address = quint32(address);
        const QFileInfo info(path);
        if (!info.isFile()) {
            qCritical().noquote() << Tag << "Failed to read binary file:" << path;
            throw readFailed();
        }
        if (quint64(address) + quint64(info.size()) > AddressSpaceEnd) {
            m_worker_p->logErrorMessage(
                QStringLiteral("Error: The dump %1 (%2 bytes from 0x%3) runs past the 32-bit address space")
                    .arg(path)
                    .arg(info.size())
                    .arg(address, 8, 16, QLatin1Char('0')));
            throw readFailed();
        }
        plan.push_back(std::move(dump));
    }
    std::stable_sort(plan.begin(), plan.end(), [](const Dump& a, const Dump& b) { return a.address < b.address; });

    QSaveFile out(out_file);
    if (!out.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << Tag << "Failed to open output file:" << out_file << out.errorString();
        throw readFailed();
    }

    qint64 read_bytes = 0;
    qint64 written_bytes = 0;
    try {
        std::string text;
        writer->process_header(text);
        writeText(out, text, written_bytes);

        for (const Dump& dump : plan) {
            QFile in(dump.path);
            if (!in.open(QIODevice::ReadOnly)) {
                qCritical().noquote() << Tag << "Failed to read binary file:" << dump.path;
                throw readFailed();
            }
            qDebug().noquote() << Tag << "process file: " + dump.path;
            qDebug().noquote() << Tag << "extracted address: " + dump.address_text;
            quint32 address = dump.address;
            for (;;) {
                std::vector<uint8_t> chunk(static_cast<size_t>(ChunkSize));
                const qint64 got = in.read(reinterpret_cast<char*>(chunk.data()), ChunkSize);
                if (got < 0) {
                    qCritical().noquote() << Tag << "Failed to read binary file:" << dump.path << in.errorString();
                    throw readFailed();
                }
                if (got == 0)
                    break;
                chunk.resize(size_t(got));
                // A dump that grew since it was checked is refused here, at
                // the end of the address space, by the writer.
                writer->add_chunk(std::move(chunk), address);
                text.clear();
                writer->process_next(text);
                writeText(out, text, written_bytes);
                address += quint32(got);
                read_bytes += got;
            }
        }

        text.clear();
        writer->process_footer(text);
        writeText(out, text, written_bytes);
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        qCritical().noquote() << Tag << "Failed to convert the dumps:" << e.what();
        throw readFailed();
    }

    if (!out.commit()) {
        qCritical().noquote() << Tag << "Failed to write output file:" << out_file << out.errorString();
        throw readFailed();
    }
    qDebug().noquote() << Tag
                       << QStringLiteral("<< convertBinariesToHexOrSrec(): %1 dumps, %2 bytes, to %3 bytes in %4 ms")
                              .arg(plan.size())
                              .arg(read_bytes)
                              .arg(written_bytes)
                              .arg(clock.nsecsElapsed() / 1e6, 0, 'f', 1);
}

QString BaseProgrammingStrategy::getQSPIFlashloaderParam(QString& loader_path)
{
    const QSharedPointer<Target> target = m_probe_p->getCurrentTarget();
    const QStringList loaders = target->getParam(Target::Param::CustomFlashloaderList).toStringList();
    const int index = target->getParam(Target::Param::SelectedFlashloaderIdx).toInt();

    // The first entry is the default loader, whatever language its shown
    // text is in.
    if (Target::isDefaultChoice(index))
        return QString();
    if (index < 0 || index >= loaders.size()) {
        const QString text = tr("The selected flash loader (entry %1) is not in the list of flash loaders").arg(index);
        m_worker_p->logErrorMessage(QStringLiteral("Error: ") + text);
        throw Exception(text, ErrorCode::InvalidInput);
    }
    const QString loader = loaders.at(index);
    if (loader == QLatin1String("Default"))
        return QString();
    if (!QFileInfo::exists(loader)) {
        m_worker_p->logErrorMessage(tr("Error: Flashloader File not found: %1").arg(loader));
        throw Exception(tr("Flashloader File not found: %1").arg(loader), ErrorCode::InvalidInput);
    }
    loader_path = loader;
    return QStringLiteral("set QSPI_FLASHLOADER ") + Tcl::quoted(loader);
}

QString BaseProgrammingStrategy::parseQSPIConfigFileAndGetXQIFBanksParam(QDir const& dir)
{
    const QString folder = dir.absolutePath();
    if (!dir.exists(QspiConfigFileName)) {
        qWarning().noquote() << Tag << "Required XQIF config file 'qspi_config.cfg' is missing in the folder: " + folder;
        emit m_worker_p->oocdLogMessage(
            QStringLiteral("Warn : ") +
            tr("'qspi_config.cfg' file is not found in the folder: '%1'. Using the default QSPI flash configuration "
               "for programming.")
                .arg(folder));
        emit m_worker_p->statusMessage(
            StatusType::Warning,
            tr("'qspi_config.cfg' file is not found! Using the default QSPI flash configuration for programming."),
            10000);
        return QString();
    }

    const QString path = folder + FsSeparator + QspiConfigFileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << Tag << "Failed to open 'qspi_config.cfg' file in " + folder;
        emit m_worker_p->oocdLogMessage(
            QStringLiteral("Warn : ") +
            tr("Failed to open 'qspi_config.cfg' in the folder: '%1'. Using the default QSPI flash configuration for "
               "programming.")
                .arg(folder));
        emit m_worker_p->statusMessage(
            StatusType::Warning,
            tr("Failed to open 'qspi_config.cfg'! Using the default QSPI flash configuration for programming."), 10000);
        return QString();
    }

    QString banks;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++number;
        if (line.startsWith(QLatin1Char('#')) || !mentionsBank(line))
            continue;
        if (!isBankDescription(line)) {
            const QString text = tr("Invalid bank description in %1, line %2").arg(path).arg(number);
            m_worker_p->logErrorMessage(QStringLiteral("Error: ") + text);
            throw Exception(text, ErrorCode::InvalidInput);
        }
        banks += line;
        banks += QLatin1Char(' ');
    }
    file.close();
    return QStringLiteral("set XQIF_BANKS { %1 }").arg(banks);
}

} // namespace VxpModel
} // namespace Vexmor
