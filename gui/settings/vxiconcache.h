#pragma once

#include <QIcon>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The icons of the compiled resources, each made once for the application.
// An icon made anew for each use (a state change, a rebuilt settings row)
// loads its image anew, and every pixmap Qt draws it at stays in Qt's pixmap
// cache under that image's key after the icon is gone: the cache would grow
// with every connect. GUI thread only.
class VxIconCache
{
public:
    static QIcon icon(const QString& resource);
};

} // namespace VxpGui
} // namespace Vexmor
