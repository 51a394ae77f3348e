/*
 * Puts a caller's combo box and a small button side by side without gaps, and turns a click on the
 * button into a file dialog. The dialog's answer is stored and then sent out through fileSelected;
 * the combo box itself is never changed here, so adding the chosen file to it is the listener's
 * work. The filter and start directory are fixed at construction, so every dialog opens with the
 * same ones.
 */
#include "gui/settings/selectfilewithcombosetting.h"

#include "gui/settings/vxiconcache.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>

namespace Vexmor {
namespace VxpGui {

const QString SelectFileWithComboSetting::EllipsisIconResource = QStringLiteral(":/icons3/ellipsis.png");

namespace {

constexpr int ButtonWidth = 25;
constexpr int ButtonHeight = 18;

} // namespace

// `combo` must not be null. Adding it to the layout makes this widget its parent, so it is
// destroyed together with this widget.
SelectFileWithComboSetting::SelectFileWithComboSetting(QWidget* parent, QComboBox* combo, const QString& filter,
                                                       const QString& directory)
    : QWidget(parent)
    , m_filter(filter)
    , m_directory(directory)
    , m_combo_p(combo)
{
    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    m_combo_p->setContentsMargins(0, 0, 0, 0);

    m_button_p = new QPushButton(this);
    m_button_p->setObjectName(QStringLiteral("selectFileButton"));
    m_button_p->setIcon(VxIconCache::icon(EllipsisIconResource));
    m_button_p->setIconSize(QSize(ButtonWidth, ButtonHeight));
    m_button_p->setFixedWidth(ButtonWidth);
    m_button_p->setFixedHeight(ButtonHeight);
    m_button_p->setContentsMargins(0, 0, 0, 0);
    connect(m_button_p, &QPushButton::clicked, this, &SelectFileWithComboSetting::onSelectFileClicked);

    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_combo_p);
    layout->addWidget(m_button_p);
}

SelectFileWithComboSetting::~SelectFileWithComboSetting() = default;

void SelectFileWithComboSetting::onSelectFileClicked()
{
    // The dialog runs its own event loop; the settings tree may retire this
    // widget meanwhile (a probe removed, a rebuild), so it is checked again
    // before it is used.
    QPointer<SelectFileWithComboSetting> self(this);
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Flashloader File"), m_directory, m_filter);
    if (!self)
        return;
    // A cancelled dialog overwrites the earlier name with an empty one. Storing comes before the
    // signal so that a slot calling fileName() sees the value it was sent.
    m_file_name = chosen;
    emit fileSelected(m_file_name);
}

} // namespace VxpGui
} // namespace Vexmor
