#pragma once

#include <QString>

namespace Vexmor {
namespace VxpGui {

// The application's identity: the names the Qt settings are stored under
// (each major.minor version keeps its own) and the version text.
class VxApplicationUtils
{
public:
    static const QString OrganizationName;
    static const QString OrganizationDomain;

    static void initApplicationInfo(const QString& displayName, int major, int minor, int patch, int build);
};

} // namespace VxpGui
} // namespace Vexmor
