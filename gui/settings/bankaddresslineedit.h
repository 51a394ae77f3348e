#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

class QTreeWidgetItem;

namespace Vexmor {
namespace VxpGui {

class ProgramSettingsView;

// The start or end address editor of one verify region row. It edits the
// region in the view's region list under its device key and position, looked
// up afresh for every write: it never holds a reference into a list, so a
// copy of the list (a running Verify's command) never sees its edits.
class BankAddressLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    BankAddressLineEdit(const QString& deviceKey, int position, bool isStart, QTreeWidgetItem* row);
    ~BankAddressLineEdit() override;

    // Checks the row's pair of editors, marks them and reports the first
    // fault of each; true when the pair is a valid region.
    bool validateAddressAndShowStatus();
    // The edit handling for the current text, as the rebuild runs it for every
    // new row (the check marks a bad region at once); not a user edit.
    void recheck();
    // Cut off from the view and its row: the tree is being rebuilt.
    void retire();

    const QString& deviceKey() const { return m_device_key; }
    int position() const { return m_position; }
    bool isStart() const { return m_is_start; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onTextEdited(const QString& text);
    void applyText(const QString& text, bool byUser);
    void forwardToView(QMouseEvent* event);
    BankAddressLineEdit* partner(int column) const;

    QTreeWidgetItem* m_row_p;
    QString m_device_key;
    int m_position;
    bool m_is_start;
    QPointer<ProgramSettingsView> m_view_p;
};

} // namespace VxpGui
} // namespace Vexmor
