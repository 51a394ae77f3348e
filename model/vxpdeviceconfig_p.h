#pragma once

// The tables of a loaded device configuration, shared by the loader and the
// lookups of VxpDeviceConfig. Not for use outside model/.

#include "model/vxpdeviceconfig.h"

#include <QMultiMap>

namespace Vexmor {
namespace Model {

struct VxpDeviceConfig::Tables
{
    QMap<QString, QString> probeCfg;
    QMap<QString, QStringList> probeTargets;
    QMap<QString, QVariantMap> probeFeatures;
    QMap<QString, QVariantMap> archFeatures;
    // Entries of one die name are met newest first (QMultiMap inserts in front).
    QMultiMap<QString, QVariantMap> dies;
    QString logLevel = QStringLiteral("warn");
    QString oocdPath = QStringLiteral("./openocd");
    bool recoverMode = true;
    QList<QVariantMap> knownTaps;
    // All PIDs of one file entry share one list.
    QHash<KeyEntry, QSharedPointer<QStringList>> kitNames;
};

namespace DeviceConfigLoader {
// Fill `tables` from the two files beside the application; throw Exception
// on failure (the caller discards the half-filled tables).
void loadConfigFile(VxpDeviceConfig::Tables& tables);
void loadDirsFile(VxpDeviceConfig::Tables& tables);
} // namespace DeviceConfigLoader

} // namespace Model
} // namespace Vexmor
