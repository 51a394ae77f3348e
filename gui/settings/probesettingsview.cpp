// The probe settings view: construction and the rows built for a probe.
// Edits live in probesettingsview_edits.cpp, the dock fitting in
// probesettingsview_fit.cpp.
#include "gui/settings/probesettingsview.h"

#include "gui/settings/jtagchainlabel.h"
#include "gui/settings/settingscombobox.h"
#include "gui/settings/settingsvalues.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QHeaderView>
#include <QMetaType>
#include <QRadioButton>

namespace Vexmor {
namespace VxpGui {

using Model::InterfaceDesc;
using Model::ProbeItem;
using Model::Target;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;

const QString ProbeSettingsView::InterfaceSetting = QStringLiteral("Interface");
const QString ProbeSettingsView::JtagChainSetting = QStringLiteral("JTAG Chain");
const QString ProbeSettingsView::FrequencySetting = QStringLiteral("Clock (KHz)");
const QString ProbeSettingsView::VoltageSetting = QStringLiteral("Voltage (V)");
const QString ProbeSettingsView::ResetTypeSetting = QStringLiteral("Reset Type");
const QString ProbeSettingsView::SFlashRestrictionsSetting = QStringLiteral("Sflash Restrictions");

// These names begin with "m_", the prefix by which discardRows() picks the child widgets whose
// names it clears. A new named widget inside an editor needs the same prefix.
const QString ProbeSettingsView::InterfaceComboName = QStringLiteral("m_interface_combo");
const QString ProbeSettingsView::FrequencyComboName = QStringLiteral("m_frequency_combo");
const QString ProbeSettingsView::VoltageComboName = QStringLiteral("m_voltage_combo");
const QString ProbeSettingsView::ResetTypeComboName = QStringLiteral("m_reset_type_combo");
const QString ProbeSettingsView::SFlashRestrictionsComboName = QStringLiteral("m_sflash_restrictions_combo");
const QString ProbeSettingsView::JtagChainLabelName = QStringLiteral("m_jtag_chain_label");
const QString ProbeSettingsView::JtagTargetButtonPrefix = QStringLiteral("m_jtag_target_");

const QString ProbeSettingsView::Tag = QStringLiteral("[ProbeSettingsView]");

namespace {

// Joins the taps into one line, each entry ending in "; ", the last one too. A target without taps
// gives an empty text, and so no tool tip.
QString tapsToolTip(const Model::JtagTarget& target)
{
    QString tip;
    for (const Model::JtagTap& tap : target.taps)
        tip += QStringLiteral("ID: %1, IR-len: %2; ").arg(tap.idCode).arg(tap.irLen);
    return tip;
}

} // namespace

ProbeSettingsView::ProbeSettingsView(QWidget* parent)
    : SettingsTreeWidget(parent)
{
    // The window receives the probe signals queued.
    qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");

    setColumnCount(2);
    connect(header(), &QHeaderView::geometriesChanged, this, &ProbeSettingsView::onHeaderGeometriesChanged,
            Qt::DirectConnection);
    // The label column keeps its width and the value column takes up whatever the dock's width
    // leaves.
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->resizeSection(0, LabelColumnWidth);
    header()->setStretchLastSection(true);
    setAnimated(false);

    // Every expand and collapse refits the dock, also for probes that never
    // showed a chain: the JTAG Chain row alone changes the height too.
    connect(this, &QTreeWidget::itemExpanded, this, &ProbeSettingsView::onItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &ProbeSettingsView::onItemCollapsed);
}

ProbeSettingsView::~ProbeSettingsView() = default;

void ProbeSettingsView::setSibling(QWidget* s)
{
    sibling = s;
}

// Nothing needs checking here: the rows offer combo box entries and radio buttons, or show plain
// text.
bool ProbeSettingsView::isUserInputValid() const
{
    return true;
}

// Rebuilds the whole tree instead of updating rows. A null probe leaves it empty. m_rebuilding
// covers both the removal and the building, and drops before onExpandCollapsed(), which thus runs
// once, outside the rebuild and with the final rows in place.
void ProbeSettingsView::setProbe(QSharedPointer<ProbeItem> p)
{
    qDebug() << Tag << ">> setProbe()" << (p ? p->uniqueName() : QString());
    probe = p;
    m_rebuilding = true;
    discardRows();
    setEnabled(true);
    if (!probe) {
        m_rebuilding = false;
        onExpandCollapsed();
        qDebug() << Tag << "<< setProbe()";
        return;
    }

    // The current interface shapes the rows below it: None leaves out the interface row, JTAG adds
    // the chain, and the clock list is read for this interface type.
    const InterfaceDesc current = InterfaceDesc::fromString(probe->getParam(Param::CurrentInterface).toString());
    if (current.type != InterfaceDesc::None)
        addInterfaceRow(current);
    addFrequencyRow(current);
    addVoltageRow();
    // Both target rows dereference this pointer, so a probe shown here must have a current target.
    // The local copy keeps the target alive while the rows are built from it.
    const QSharedPointer<Target> target = probe->getCurrentTarget();
    addResetTypeRow(*target);
    addSFlashRestrictionRow(*target);

    m_rebuilding = false;
    onExpandCollapsed();
    qDebug() << Tag << "<< setProbe()";
}

// Empties the tree in a fixed order: first the members that point to rows or editors are reset,
// then the editors are collected, then the items go. itemWidget() needs the items, so collecting
// after clear() would find nothing.
void ProbeSettingsView::discardRows()
{
    for (QRadioButton* button : qAsConst(jtagTargetButtons)) {
        button->disconnect();
        // The buttons wait for their deletion beside the new ones, and radio
        // buttons of one parent exclude each other.
        button->setAutoExclusive(false);
    }
    jtagTargetButtons.clear();
    m_voltage_combo_p.clear();
    m_jtag_chain_row_p = nullptr;

    // A rebuild may run inside an editor's own handler (a chosen interface,
    // the refresh button): the editors go later, once that handler returned.
    QList<QWidget*> editors;
    // Both columns are searched because the chain row has its widget in column 0, while the other
    // editors sit in column 1. The iterator visits child rows as well.
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        for (int column = 0; column < columnCount(); ++column) {
            if (QWidget* editor = itemWidget(*it, column))
                editors.append(editor);
        }
    }
    clear();
    for (QWidget* editor : qAsConst(editors)) {
        editor->disconnect(this);
        editor->hide();
        // Our names are for finding the live editors only.
        editor->setObjectName(QString());
        // An editor can contain named widgets of its own, such as the refresh button in the chain
        // label. Until the deferred deletion runs, a search by name could otherwise return the old
        // button instead of the new one.
        for (QObject* child : editor->findChildren<QObject*>()) {
            if (child->objectName().startsWith(QLatin1String("m_")))
                child->setObjectName(QString());
        }
        editor->deleteLater();
    }
}

// The item joins the tree on construction, at the top level when no parent is given, and the tree
// owns it from then on.
QTreeWidgetItem* ProbeSettingsView::addRow(const QString& label, QTreeWidgetItem* parent)
{
    const QStringList texts{label, QString()};
    return parent ? new QTreeWidgetItem(parent, texts) : new QTreeWidgetItem(this, texts);
}

SettingsComboBox* ProbeSettingsView::newComboBox(const QString& objectName)
{
    auto* combo = new SettingsComboBox(this);
    combo->setObjectName(objectName);
    return combo;
}

// Offers a choice only when at least two different interfaces remain after filtering; otherwise
// the current one is shown as text. With JTAG and SWD on the probe but only "swd" supported, one
// is left and no combo box appears.
void ProbeSettingsView::addInterfaceRow(const InterfaceDesc& current)
{
    QTreeWidgetItem* row = addRow(InterfaceSetting);
    const QStringList supported = VxpDeviceConfig::instance()->getSupportedInterfaces(probe->getCurrentTargetArch());
    QStringList offered;
    if (probe->interfaces.size() >= 2) {
        for (const InterfaceDesc& interface : qAsConst(probe->interfaces)) {
            const QString text = interface.toString();
            // An empty supported list means no filter. The probe's text is lowered before the
            // lookup, so the supported names have to be in lower case; the entry itself keeps its
            // spelling.
            if ((supported.isEmpty() || supported.contains(text.toLower())) && !offered.contains(text))
                offered.append(text);
        }
    }
    if (offered.size() < 2) {
        row->setText(1, current.toString());
    } else {
        SettingsComboBox* combo = newComboBox(InterfaceComboName);
        combo->addItems(offered);
        const int index = combo->findText(current.toString());
        if (index >= 0)
            combo->setCurrentIndex(index);
        // textActivated fires for a user's choice only, so setting the index in code, here or
        // later, does not reach the handler.
        connect(combo, &QComboBox::textActivated, this, &ProbeSettingsView::onInterfaceChosen);
        setItemWidget(row, 1, combo);
    }
    if (current.type == InterfaceDesc::JTAG)
        addJtagChainRows(row);
}

void ProbeSettingsView::addJtagChainRows(QTreeWidgetItem* interfaceRow)
{
    // The row's own text stays empty because the widget set on column 0 shows the name.
    QTreeWidgetItem* chainRow = addRow(QString(), interfaceRow);
    m_jtag_chain_row_p = chainRow;
    // The callback reads the member at click time, so it names the probe shown then.
    auto* label = new JtagChainLabel(this, [this] {
        if (probe)
            emit initiateJtagScanChain(probe->uniqueName());
    });
    label->setObjectName(JtagChainLabelName);
    setItemWidget(chainRow, 0, label);

    const QList<Model::JtagTarget> chain = probe->getJtagChain();
    const int selected = probe->getCurrJtagTargetIndex();
    const QStringList supported = probe->supportedTargets();
    QRadioButton* toCheck = nullptr;
    for (int i = 0; i < chain.size(); ++i) {
        const Model::JtagTarget& device = chain.at(i);
        QTreeWidgetItem* row = addRow(QStringLiteral("[%1] %2").arg(i).arg(device.name), chainRow);
        row->setToolTip(0, tapsToolTip(device));
        // An unsupported device keeps its row, so the chain is shown in full, but gets no button
        // and cannot be chosen.
        if (!supported.contains(device.name))
            continue;
        auto* button = new QRadioButton(this);
        button->setObjectName(JtagTargetButtonPrefix + QString::number(i));
        button->setProperty(SettingProperty, JtagChainSetting);
        button->setProperty(TargetNameProperty, device.name);
        // The index counts chain positions, not buttons: in a chain of three whose middle device
        // is unsupported, the two buttons carry 0 and 2. Looking up jtagTargetButtons by this
        // index would therefore go wrong.
        button->setProperty(TargetIndexProperty, i);
        connect(button, &QRadioButton::clicked, this, &ProbeSettingsView::onJtagTargetSelected);
        setItemWidget(row, 1, button);
        jtagTargetButtons.append(button);
        if (i == selected)
            toCheck = button;
    }
    // Only `clicked` is connected, so checking in code runs no handler.
    if (toCheck)
        toCheck->setChecked(true);

    // A stored expansion state wins; without one the row opens only if there are devices to show.
    // The signal this raises arrives while m_rebuilding is still set.
    const bool expand = probe->hasParam(Param::JtagChainExpanded) ? probe->getParam(Param::JtagChainExpanded).toBool()
                                                                  : !chain.isEmpty();
    chainRow->setExpanded(expand);
}

// Both the offered clocks and the current one are read for the given interface type, so a change
// of interface needs the row built again. Each entry holds the number as text and as data.
void ProbeSettingsView::addFrequencyRow(const InterfaceDesc& current)
{
    if (!probe->isFrequencyModifiable(current))
        return;
    QTreeWidgetItem* row = addRow(FrequencySetting);
    SettingsComboBox* combo = newComboBox(FrequencyComboName);
    for (uint khz : unsignedList(probe->getParam(Param::SupportedFrequencies, current.type)))
        combo->addItem(QString::number(khz), khz);
    const int index = combo->findText(QString::number(probe->getParam(Param::CurrentFrequency, current.type).toUInt()));
    if (index >= 0)
        combo->setCurrentIndex(index);
    connect(combo, &QComboBox::textActivated, this, &ProbeSettingsView::onFrequencyChosen);
    setItemWidget(row, 1, combo);
}

// The probe must both support voltage control and have it enabled, or the row is left out and
// m_voltage_combo_p stays null from discardRows().
void ProbeSettingsView::addVoltageRow()
{
    if (!probe->getParam(Param::VoltageControlSupported).toBool() ||
        !probe->getParam(Param::VoltageControlEnabled).toBool())
        return;
    QTreeWidgetItem* row = addRow(VoltageSetting);
    SettingsComboBox* combo = newComboBox(VoltageComboName);
    for (uint mv : VoltageGuard::offeredVoltages(*probe))
        combo->addItem(voltageText(mv), mv);
    showCurrentVoltage(combo);
    connect(combo, &QComboBox::textActivated, this, &ProbeSettingsView::onVoltageChanged);
    setItemWidget(row, 1, combo);
    m_voltage_combo_p = combo;
}

void ProbeSettingsView::showCurrentVoltage(QComboBox* combo) const
{
    if (!probe->hasParam(Param::CurrentVoltage)) {
        // Adding the first entry to a combo box selects it, so the selection has to be removed
        // explicitly; otherwise a voltage the probe does not hold would be shown.
        combo->setCurrentIndex(-1);
        return;
    }
    const uint current = probe->getParam(Param::CurrentVoltage).toUInt();
    int index = combo->findData(current);
    if (index < 0) {
        // A voltage the list does not offer (restored, or set by the probe
        // itself) is still what the probe has: show it as an entry of its own,
        // in order among the others.
        index = 0;
        // Stops at the first entry that is not lower: with 1800, 2500 and 3300 offered and 3000
        // set, the index ends at 2 and the new entry lands before 3300. This relies on the entries
        // being in ascending order.
        while (index < combo->count() && combo->itemData(index).toUInt() < current)
            ++index;
        combo->insertItem(index, voltageText(current), current);
    }
    combo->setCurrentIndex(index);
}

// Leaves the row out when the probe lists no reset types or the architecture has a fixed reset
// configuration. A single type is shown as plain text, since there is nothing to choose.
void ProbeSettingsView::addResetTypeRow(const Target& target)
{
    const QStringList types = probe->getParam(Param::SupportedResetTypes).toStringList();
    if (types.isEmpty() || VxpDeviceConfig::instance()->hasFixedResetConfig(target.archName))
        return;
    QTreeWidgetItem* row = addRow(ResetTypeSetting);
    const QString current = probe->getParam(Param::CurrentResetType).toString();
    if (types.size() < 2) {
        row->setText(1, current);
        return;
    }
    SettingsComboBox* combo = newComboBox(ResetTypeComboName);
    combo->addItems(types);
    const int index = combo->findText(current);
    if (index >= 0)
        combo->setCurrentIndex(index);
    connect(combo, &QComboBox::textActivated, this, &ProbeSettingsView::onResetTypeChosen);
    setItemWidget(row, 1, combo);
}

// The row depends on the target having the parameter at all; a stored value of 0 still shows it.
void ProbeSettingsView::addSFlashRestrictionRow(const Target& target)
{
    if (!target.hasParam(Target::Param::SFlashRestriction))
        return;
    const auto config = VxpDeviceConfig::instance();
    QTreeWidgetItem* row = addRow(SFlashRestrictionsSetting);
    SettingsComboBox* combo = newComboBox(SFlashRestrictionsComboName);
    for (uint level : config->getSFlashRestrictions(target.archName))
        combo->addItem(config->getSFlashRestrictionDesc(target.archName, level), level);
    // Levels are matched by item data because the visible text is only the description for this
    // architecture.
    const int index = combo->findData(target.getParam(Target::Param::SFlashRestriction).toUInt());
    if (index >= 0)
        combo->setCurrentIndex(index);
    // The index is passed on rather than the text, as it leads to the level in the item data.
    // QOverload picks the int version of the overloaded signal.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &ProbeSettingsView::onSFlashRestrictionChosen);
    setItemWidget(row, 1, combo);
}

} // namespace VxpGui
} // namespace Vexmor
