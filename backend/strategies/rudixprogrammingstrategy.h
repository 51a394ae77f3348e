#pragma once

#include "backend/strategies/tolva4programmingstrategy.h"

namespace Vexmor {
namespace VxpModel {

// Rudix: the Tolva 4 road under the die "Rudix", with Selka's voltage and
// power-cycle settings, and ECC error reporting around a read as the target
// asks for it.
class RudixProgrammingStrategy : public Tolva4ProgrammingStrategy
{
public:
    using Tolva4ProgrammingStrategy::Tolva4ProgrammingStrategy;

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    // Reporting on (or off) for the read, off again after it: OpenOCD runs
    // the three commands in the order they are sent, each to its end.
    void readDevice(QString const& out_file) override;
    QString getDefaultDie() override { return QStringLiteral("Rudix"); }
};

} // namespace VxpModel
} // namespace Vexmor
