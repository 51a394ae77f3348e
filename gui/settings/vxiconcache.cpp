#include "gui/settings/vxiconcache.h"

#include <QCoreApplication>
#include <QHash>

namespace Vexmor {
namespace VxpGui {

namespace {

QHash<QString, QIcon>& icons()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

// The icons go with the application, before its platform does.
void dropIcons()
{
    icons().clear();
}

} // namespace

QIcon VxIconCache::icon(const QString& resource)
{
    QHash<QString, QIcon>& cache = icons();
    auto it = cache.constFind(resource);
    if (it == cache.constEnd()) {
        if (cache.isEmpty())
            qAddPostRoutine(dropIcons);
        it = cache.insert(resource, QIcon(resource));
    }
    return it.value();
}

} // namespace VxpGui
} // namespace Vexmor
