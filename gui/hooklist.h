#pragma once

#include <QList>
#include <QMetaObject>

namespace Vexmor {
namespace VxpGui {

// Which front object a status report, a one-shot hook or a rollback belongs
// to: a report of one front never ends the work of the other.
enum class Front { Backend, Bridge };

// The connections of the window's pending one-shot hooks. A hook removes only
// its own connection when it has what it waits for; adding one never cuts
// another off; a failure of a front drops the hooks of that front alone.
class HookList
{
public:
    using Id = quint64;

    HookList() = default;
    HookList(const HookList&) = delete;
    HookList& operator=(const HookList&) = delete;
    // A hook never outlives the list that holds it.
    ~HookList();

    // Keeps the connection of a hook that waits on `front`; the id lets the
    // hook release itself.
    Id add(Front front, const QMetaObject::Connection& connection);
    // Disconnects and forgets one hook; false when it was gone already.
    bool release(Id id);
    // Disconnects and forgets every hook of the front.
    void releaseAll(Front front);
    int count(Front front) const;
    bool isEmpty() const;

private:
    struct Entry
    {
        Id id;
        Front front;
        QMetaObject::Connection connection;
    };

    QList<Entry> m_entries;
    Id m_next_id = 1;
};

} // namespace VxpGui
} // namespace Vexmor
