#pragma once

#include "backend/strategies/iprogrammingstrategy.h"
#include "model/probeitem.h"

#include <QDir>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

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
    // otherwise) from the dumps OpenOCD wrote during a read. Throws
    // Exception("Read device failed", OperationFailed) on any file failure;
    // leaves the dumps where they are.
    void convertBinariesToHexOrSrec(QStringList dumps, QString const& out_file);
    // The TCL command selecting the target's custom flash loader, or empty
    // text for the default one; stores the loader's path in loader_path.
    // Throws Exception (InvalidInput) when the loader file is missing.
    QString getQSPIFlashloaderParam(QString& loader_path);
    // The TCL command with the external-memory banks of "qspi_config.cfg" in
    // dir, or empty text (with warnings) when it is missing or unreadable.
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
    // The success and failure ends of an operation.
    void finishOperation(bool succeeded, const std::function<void()>& completion);
    void handleReadOutput(QString const& line);
    void handleConnectOutput(QString const& line);
    void deleteDumps() const;

    OocdProxyWorker* m_worker_p;
    QSharedPointer<Model::ProbeItem> m_probe_p;
    QString m_data_file;
    QStringList m_dump_files;
    QString m_output_file;
};

} // namespace VxpModel
} // namespace Vexmor
