/*
 * Turns an architecture name into a strategy object through a table that pairs names with creator
 * functions. The lookup goes from top to bottom, stops at the first equal name and calls its
 * creator. A name that matches no entry falls through to the base strategy.
 */
#include "backend/strategies/programmingstrategyfactory.h"

#include "backend/oocdproxyworker.h"
#include "backend/strategies/baseprogrammingstrategy.h"
#include "backend/strategies/dorvikprogrammingstrategy.h"
#include "backend/strategies/fenwaprogrammingstrategy.h"
#include "backend/strategies/jorunprogrammingstrategy.h"
#include "backend/strategies/rudixprogrammingstrategy.h"
#include "backend/strategies/selkaprogrammingstrategy.h"
#include "backend/strategies/tamselprogrammingstrategy.h"
#include "backend/strategies/tolva4programmingstrategy.h"
#include "backend/strategies/tolva64programmingstrategy.h"
#include "backend/strategies/tolva6programmingstrategy.h"
#include "backend/strategies/wrenloprogrammingstrategy.h"

#include <QLatin1String>

namespace Vexmor {
namespace VxpModel {

namespace {

using Creator = QSharedPointer<IProgrammingStrategy> (*)(OocdProxyWorker*, QSharedPointer<Model::ProbeItem>,
                                                         QString const&);

// Each instantiation has the same signature, so its address fits the Creator type whatever class
// it builds. The class needs a constructor with these three arguments and must derive from
// IProgrammingStrategy, to which the returned pointer converts.
template <typename Strategy>
QSharedPointer<IProgrammingStrategy> make(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                                          QString const& data_file)
{
    return QSharedPointer<Strategy>::create(worker, std::move(probe), data_file);
}

struct FamilyEntry
{
    // Only refers to its characters, which here are string literals and so outlive the table.
    QLatin1String arch;
    Creator create;
};

// Architecture names in the order they are compared. A family gets its own
// strategy by naming its class here in place of BaseProgrammingStrategy.
const FamilyEntry Families[] = {
    {QLatin1String("Tolva 61/62/63"), &make<Tolva6ProgrammingStrategy>},
    {QLatin1String("Tolva 64"), &make<Tolva64ProgrammingStrategy>},
    {QLatin1String("Tolva 4"), &make<Tolva4ProgrammingStrategy>},
    {QLatin1String("Tamsel"), &make<TamselProgrammingStrategy>},
    {QLatin1String("Selka"), &make<SelkaProgrammingStrategy>},
    {QLatin1String("Fenwa"), &make<FenwaProgrammingStrategy>},
    {QLatin1String("Jorun"), &make<JorunProgrammingStrategy>},
    {QLatin1String("Rudix"), &make<RudixProgrammingStrategy>},
    {QLatin1String("Wrenlo"), &make<WrenloProgrammingStrategy>},
    {QLatin1String("Pindor"), &make<DorvikProgrammingStrategy>},
    {QLatin1String("Ostrel"), &make<DorvikProgrammingStrategy>},
};

} // namespace

QSharedPointer<IProgrammingStrategy> ProgrammingStrategyFactory::createProgrammingStrategy(
    QString const& arch, OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe, QString const& data_file)
{
    for (const FamilyEntry& family : Families) {
        // Whole names are compared, so "Tolva 4" does not catch "Tolva 64", and "tolva 4" matches
        // nothing. The probe is moved only on the way out, which leaves it intact for the next
        // entries and for the fallback.
        if (arch == family.arch)
            return family.create(worker, std::move(probe), data_file);
    }
    return make<BaseProgrammingStrategy>(worker, std::move(probe), data_file);
}

} // namespace VxpModel
} // namespace Vexmor
