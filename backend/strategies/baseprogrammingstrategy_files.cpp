// The file work of the base strategy: turning a read's memory dumps into the
// user's output file, and the custom flash-loader settings of the families
// that offer them. They are not part of this build yet: a read therefore
// ends as failed instead of announcing a file that was never written, and a
// family that asks for a flash loader gets a clear error.

#include "backend/strategies/baseprogrammingstrategy.h"

#include "model/vxmodelexception.h"

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;

void BaseProgrammingStrategy::convertBinariesToHexOrSrec(QStringList, QString const&)
{
    throw Exception(tr("Read device failed"), ErrorCode::OperationFailed);
}

QString BaseProgrammingStrategy::getQSPIFlashloaderParam(QString&)
{
    throw Exception(tr("Custom flash loaders are not supported by this build"), ErrorCode::OperationFailed);
}

QString BaseProgrammingStrategy::parseQSPIConfigFileAndGetXQIFBanksParam(QDir const&)
{
    throw Exception(tr("Custom flash loaders are not supported by this build"), ErrorCode::OperationFailed);
}

} // namespace VxpModel
} // namespace Vexmor
