/*
 * Keeps signal connections under numeric ids, tagged with the front they wait on, and cuts each
 * connection before its entry goes, since dropping a QMetaObject::Connection handle alone would
 * leave the signal connected.
 */
#include "gui/hooklist.h"

#include <QObject>

namespace Vexmor {
namespace VxpGui {

HookList::~HookList()
{
    for (const Entry& e : m_entries)
        QObject::disconnect(e.connection);
}

HookList::Id HookList::add(Front front, const QMetaObject::Connection& connection)
{
    const Id id = m_next_id++;
    m_entries.append({id, front, connection});
    return id;
}

bool HookList::release(Id id)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id) {
            QObject::disconnect(m_entries.at(i).connection);
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

void HookList::releaseAll(Front front)
{
    // Runs backwards because removeAt moves later entries down by one: with matches at 1 and 2, a
    // forward pass would skip the second.
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries.at(i).front == front) {
            QObject::disconnect(m_entries.at(i).connection);
            m_entries.removeAt(i);
        }
    }
}

int HookList::count(Front front) const
{
    int n = 0;
    for (const Entry& e : m_entries)
        n += e.front == front ? 1 : 0;
    return n;
}

bool HookList::isEmpty() const
{
    return m_entries.isEmpty();
}

} // namespace VxpGui
} // namespace Vexmor
