#pragma once

#include "backend/strategies/tolva4programmingstrategy.h"

namespace Vexmor {
namespace VxpModel {

// Selka: the Tolva 4 road under the die "Selka", with the target voltage
// and the power-cycle acquire on OpenOCD's command line.
class SelkaProgrammingStrategy : public Tolva4ProgrammingStrategy
{
    Q_OBJECT

public:
    using Tolva4ProgrammingStrategy::Tolva4ProgrammingStrategy;

    // The voltage, the Tolva 4 part, then the power-cycle acquire, which
    // OpenOCD applies last and so overrides the Tolva 4 part's acquire mode.
    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    QString getDefaultDie() override;
};

} // namespace VxpModel
} // namespace Vexmor
