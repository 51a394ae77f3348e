#pragma once

#include "backend/strategies/iprogrammingstrategy.h"
#include "model/probeitem.h"

#include <QDir>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace Vexmor {
namespace VxpModel {

class OocdProxyWorker;

// The generic programming strategy and the base of every family strategy.
// Each operation reports its start, sets the worker's state, switches the
// probe LED, sends its TCL command and shows the progress display; OpenOCD's
// status line ends it with its outcome, the LED, the end of the progress
// display and a part-number request. The same status lines end the connect.
//
// Runs on the worker's thread and reaches OpenOCD only through the worker.
// The probe is the worker's copy of the connection's probe; a value detected
// for the window goes through OocdProxyWorker::updateSharedProbe.
class BaseProgrammingStrategy : public IProgrammingStrategy
{
    Q_OBJECT

public:
    BaseProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe, QString const& data_file);
    ~BaseProgrammingStrategy() override;

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void programDevice(QString const& pgm_file, qint64 offset) override;
    void eraseDevice() override;
    void verifyDevice(QString const& pgm_file, qint64 offset,
                      QList<Vexmor::Model::FlashBank> const& flash_banks) override;
    void readDevice(QString const& out_file) override;
    void resetDevice() override;
    void handleOpenOCD_Output(QString const& line) override;
    void confirmOperation(bool allow) override;

    // --- read-back and flash-loader files (baseprogrammingstrategy_files.cpp) ---

    // Writes out_file (Intel HEX for the suffix "hex" in any case, S-record
    // otherwise) from the dumps OpenOCD wrote during a read, each at the
    // start address its name ends in ("dump_<n>_<decimal address>.bin"),
    // in ascending address order, read and converted 1 MiB at a time.
    // The text goes to a temporary file beside out_file that replaces it
    // only when complete, so a failure leaves the user's file as it was.
    // Throws Exception("Read device failed", OperationFailed) on any file
    // failure and on a dump that does not lie within the 32-bit address
    // space; leaves the dumps where they are.
    void convertBinariesToHexOrSrec(QStringList dumps, QString const& out_file);
    // The TCL command selecting the current target's custom flash loader
    // ("set QSPI_FLASHLOADER \"<path>\""), or empty text for the default
    // one, which leaves loader_path as it was; otherwise stores the loader's
    // path in loader_path. Throws Exception (InvalidInput), after an error
    // line in the log view, when the loader file is missing or the selection
    // lies outside the list.
    QString getQSPIFlashloaderParam(QString& loader_path);
    // The TCL command with the external-memory banks of "qspi_config.cfg" in
    // dir ("set XQIF_BANKS { <bank> <bank> ... }"), or empty text (with
    // warnings) when the file is missing or unreadable. Each line holding a
    // bank ("[<n>] {addr 0x.. size 0x.. psize 0x.. [esize 0x..]}", braces
    // optional) goes on whole; comment lines ("#") and lines without a bank
    // are skipped. Throws Exception (InvalidInput), naming the file and the
    // line, for a line that mentions a bank but is not one, so that nothing
    // else of the file reaches OpenOCD's command line.
    QString parseQSPIConfigFileAndGetXQIFBanksParam(QDir const& dir);

    static const QString Tag;
    static const QString FsSeparator;
    static const QString DashC;
    static const QString DashF;
    static const QString ExtractAddressPattern;
    static const std::function<void()> NullCallback;

signals:
    void disconnectFromOpenOcdIntMsg();
    void disconnectedFromOpenOCD();

protected slots:
    // Ends the OpenOCD session but keeps this strategy, for a family that
    // connects again at once; emits disconnectedFromOpenOCD when done.
    void disconnectFromOpenOcdInternal();

protected:
    // The success and failure ends of an operation; a failure reports
    // `failure` when given, else the operation's own failure text.
    void finishOperation(bool succeeded, const std::function<void()>& completion,
                         const QString& failure = QString());
    void handleReadOutput(QString const& line);
    void handleConnectOutput(QString const& line);
    // Removes the read's dump directory with everything in it.
    void deleteDumps();
    // The announced dump lies directly in the read's own dump directory.
    bool isInDumpDirectory(QString const& dump) const;

    OocdProxyWorker* m_worker_p;
    QSharedPointer<Model::ProbeItem> m_probe_p;
    QString m_data_file;
    // The dumps of the current read that lie in its dump directory, in the
    // order announced.
    QStringList m_dump_files;
    QString m_output_file;
    // The private directory OpenOCD writes the current read's dumps into,
    // made for each read and removed with its contents when the read ends
    // (or with the strategy). Dumps announced anywhere else are neither read
    // nor deleted, and fail the read.
    std::unique_ptr<QTemporaryDir> m_dump_dir_p;
    QStringList m_foreign_dumps;
    // OpenOCD reported that the current verify had no byte of the file to
    // compare: no region to verify holds any of it.
    bool m_verify_compared_nothing = false;
};

} // namespace VxpModel
} // namespace Vexmor
