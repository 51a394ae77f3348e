/*
 * Puts the voltage setting ahead of the inherited connect arguments and the power-cycle setting
 * behind them, and supplies the die name for the inherited configuration lookup.
 */
#include "backend/strategies/selkaprogrammingstrategy.h"

namespace Vexmor {
namespace VxpModel {

QStringList SelkaProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    QStringList params;
    configureVoltageParam(params);
    params << Tolva4ProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    configureAcquireInPowerCycleParam(params);
    return params;
}

QString SelkaProgrammingStrategy::getDefaultDie()
{
    return QStringLiteral("Selka");
}

} // namespace VxpModel
} // namespace Vexmor
