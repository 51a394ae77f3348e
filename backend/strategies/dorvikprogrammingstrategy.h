#pragma once

#include "backend/strategies/braskprogrammingstrategy.h"

namespace Vexmor {
namespace VxpModel {

// The strategy of the Dorvik line, architectures "Pindor" and "Ostrel". On
// top of the Brask part of the command line: the CM7 core a die lacks is
// switched off, the JTAG chain is described, and when the user programs the
// external memory the selected custom flash loader and the banks of its
// "qspi_config.cfg" are passed on. A read is bracketed by ECC error
// reporting, on or off as the target's ECC setting says, and off after it.
class DorvikProgrammingStrategy : public BraskProgrammingStrategy
{
    Q_OBJECT

public:
    DorvikProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                              QString const& data_file);
    ~DorvikProgrammingStrategy() override;

    // Throws Exception from the die detection and for a selected flash
    // loader whose file is missing.
    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void readDevice(QString const& out_file) override;

    static const QString Tag;
};

} // namespace VxpModel
} // namespace Vexmor
