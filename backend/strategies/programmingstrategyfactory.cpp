#include "backend/strategies/programmingstrategyfactory.h"

#include "backend/oocdproxyworker.h"
#include "backend/strategies/baseprogrammingstrategy.h"
#include "backend/strategies/dorvikprogrammingstrategy.h"
#include "backend/strategies/tolva64programmingstrategy.h"
#include "backend/strategies/tolva6programmingstrategy.h"

#include <QLatin1String>

namespace Vexmor {
namespace VxpModel {

namespace {

using Creator = QSharedPointer<IProgrammingStrategy> (*)(OocdProxyWorker*, QSharedPointer<Model::ProbeItem>,
                                                         QString const&);

template <typename Strategy>
QSharedPointer<IProgrammingStrategy> make(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                                          QString const& data_file)
{
    return QSharedPointer<Strategy>::create(worker, std::move(probe), data_file);
}

struct FamilyEntry
{
    QLatin1String arch;
    Creator create;
};

// Architecture names in the order they are compared. A family gets its own
// strategy by naming its class here in place of BaseProgrammingStrategy.
const FamilyEntry Families[] = {
    {QLatin1String("Tolva 61/62/63"), &make<Tolva6ProgrammingStrategy>},
    {QLatin1String("Tolva 64"), &make<Tolva64ProgrammingStrategy>},
    {QLatin1String("Tolva 4"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Tamsel"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Selka"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Fenwa"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Jorun"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Rudix"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Wrenlo"), &make<BaseProgrammingStrategy>},
    {QLatin1String("Pindor"), &make<DorvikProgrammingStrategy>},
    {QLatin1String("Ostrel"), &make<DorvikProgrammingStrategy>},
};

} // namespace

QSharedPointer<IProgrammingStrategy> ProgrammingStrategyFactory::createProgrammingStrategy(
    QString const& arch, OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe, QString const& data_file)
{
    for (const FamilyEntry& family : Families) {
        if (arch == family.arch)
            return family.create(worker, std::move(probe), data_file);
    }
    return make<BaseProgrammingStrategy>(worker, std::move(probe), data_file);
}

} // namespace VxpModel
} // namespace Vexmor
