#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace Vexmor {
namespace VxpGui {

// A combo box of choices with a "..." button beside it that asks for a file
// to add to the choices (the Flashloader and Debug Certificate rows). The
// creator fills the combo box and listens to it and to fileSelected.
class SelectFileWithComboSetting : public QWidget
{
    Q_OBJECT

public:
    SelectFileWithComboSetting(QWidget* parent, QComboBox* combo, const QString& filter, const QString& directory);
    ~SelectFileWithComboSetting() override;

    QComboBox* comboBox() const { return m_combo_p; }
    QPushButton* selectButton() const { return m_button_p; }
    // The name the file dialog returned last; empty when it was cancelled.
    QString fileName() const { return m_file_name; }

    static const QString EllipsisIconResource;

signals:
    // Also emitted, with an empty name, when the user cancels the dialog.
    void fileSelected(QString file_name);

private slots:
    void onSelectFileClicked();

private:
    QString m_file_name;
    QString m_filter;
    QString m_directory;
    QComboBox* m_combo_p;
    QPushButton* m_button_p;
};

} // namespace VxpGui
} // namespace Vexmor
