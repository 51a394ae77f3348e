// The checks of the program settings' free-text inputs (offset, flash size
// limit, region addresses) and the two values the window's Program and Verify
// commands take from the view.
#include "gui/settings/programsettingsview.h"

#include "gui/settings/bankaddresslineedit.h"
#include "gui/settings/lineediterrormark.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QRegularExpression>

#include <limits>

namespace Vexmor {
namespace VxpGui {

using Model::FlashBank;
using Model::Target;
using Model::VxpDeviceConfig;

namespace {

// The prefix is mandatory and at least one digit must follow: "0x1F" matches, while "1F" and a
// bare "0x" do not. The pattern says nothing about size; isHexValue leaves that to the conversion.
const QRegularExpression& hexPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(0x|0X){1}[\\dA-Fa-f]+$"));
    return pattern;
}

// Matches the prefix alone, so "0x" or "0xZZ" still counts as an attempt at hex and is judged by
// the hex rules rather than the decimal ones.
const QRegularExpression& hexPrefixPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(0x|0X)"));
    return pattern;
}

// Either a single "0" or digits without a leading zero, so "010", "-5" and "+5" are all refused.
const QRegularExpression& decimalPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^0{1}$|^[1-9]{1}[\\d]*$"));
    return pattern;
}

} // namespace

// A value that does not fit 64 bits is no value: read as 0 it would send a
// Verify or a limit to address 0 without a word.
bool ProgramSettingsView::isHexValue(const QString& text, quint64* value)
{
    // The pattern has to come first, because a base 16 conversion alone would also take "10"
    // without a prefix and read it as 16.
    if (!hexPattern().match(text).hasMatch())
        return false;
    bool ok = false;
    const quint64 read = text.toULongLong(&ok, 16);
    // `value` is written only on success, so a caller's initial value survives a refused text.
    // Callers interested in the form alone pass null.
    if (ok && value)
        *value = read;
    return ok;
}

bool ProgramSettingsView::validateHexString(const QString& text)
{
    return isHexValue(text);
}

// The offset travels as a signed 64-bit number; anything above its range is
// refused rather than programmed at offset 0.
bool ProgramSettingsView::isValidOffsetText(const QString& text)
{
    bool ok = false;
    if (hexPrefixPattern().match(text).hasMatch()) {
        quint64 value = 0;
        // 0x7FFFFFFFFFFFFFFF is the largest offset accepted here; 0x8000000000000000 fits
        // isHexValue's 64 bits but not the signed range.
        return isHexValue(text, &value) && value <= quint64(std::numeric_limits<qint64>::max());
    }
    if (!decimalPattern().match(text).hasMatch())
        return false;
    // Only `ok` matters: 9223372036854775808 passes the digit pattern but is one too large for
    // qint64, so it is refused here.
    text.toLongLong(&ok, 10);
    return ok;
}

// Converts m_offset_text, whereas validateOffset reads the editor. Text that cannot be converted
// gives 0, the same as a real zero offset, so a caller that must tell them apart has to validate
// first. The prefix picks the base: "0x10" gives 16, "10" gives 10.
qint64 ProgramSettingsView::getOffset() const
{
    if (!m_offset_edit_p)
        return 0;
    bool ok = false;
    const qint64 offset = hexPrefixPattern().match(m_offset_text).hasMatch() ? m_offset_text.toLongLong(&ok, 16)
                                                                              : m_offset_text.toLongLong(&ok, 10);
    return ok ? offset : 0;
}

bool ProgramSettingsView::validateOffset() const
{
    return isValidOffsetText(m_offset_edit_p ? m_offset_edit_p->text() : QStringLiteral("0x0"));
}

bool ProgramSettingsView::validateOffsetAndShowStatus() const
{
    // Only a binary file makes the offset count; for any other file its text cannot block the
    // operation.
    if (!isBinaryFile(getFile()))
        return true;
    if (validateOffset()) {
        LineEditErrorMark::clear(m_offset_edit_p);
        return true;
    }
    const QString text = m_offset_edit_p ? m_offset_edit_p->text() : QString();
    LineEditErrorMark::mark(m_offset_edit_p);
    reportError(tr("Invalid offset value provided: '%1'.").arg(text));
    return false;
}

// Null both when the row is absent and when its second column holds something other than a line
// edit.
QLineEdit* ProgramSettingsView::flashSizeLimitEdit() const
{
    QTreeWidgetItem* row = findRow(FlashRestrictionSizeSetting);
    return row ? qobject_cast<QLineEdit*>(itemWidget(row, 1)) : nullptr;
}

// The silent check of form only: it neither marks the editor nor compares the limit with the
// device's flash. Without the row there is no limit to check, which counts as valid.
bool ProgramSettingsView::validateFlashSizeLimit() const
{
    if (!findRow(FlashRestrictionSizeSetting))
        return true;
    const QLineEdit* edit = flashSizeLimitEdit();
    return edit && isHexValue(edit->text());
}

bool ProgramSettingsView::validateFlashSizeLimitAndShowStatus() const
{
    if (!findRow(FlashRestrictionSizeSetting))
        return true;
    QLineEdit* edit = flashSizeLimitEdit();
    if (!edit)
        return true;
    const QString text = edit->text();
    quint64 value = 0;
    if (isHexValue(text, &value)) {
        const QString arch = m_probe_p->getCurrentTargetArch();
        const QString die = getCurrentDie();
        const quint32 mainFlash = VxpDeviceConfig::instance()->getMainFlashSize(arch, die);
        if (mainFlash == 0) {
            // Without a known flash size there is nothing to hold the limit
            // against; refusing every limit would lock the user out.
            const QString device = arch + QLatin1Char('-') + die;
            // Only the last device logged is remembered, so repeated checks of one device warn
            // once, but going to another unknown device and back warns again.
            if (m_unknown_flash_size_logged != device) {
                m_unknown_flash_size_logged = device;
                qWarning() << Tag << "No main flash size is configured for" << arch << "die" << die
                           << "; the flash size limit is checked for its form only";
            }
        }
        // The limit may equal the flash size: with 0x100000 configured, 0x100000 passes and
        // 0x100001 falls through to the error below, which malformed text reaches too.
        if (mainFlash == 0 || value <= mainFlash) {
            LineEditErrorMark::clear(edit);
            return true;
        }
    }
    LineEditErrorMark::mark(edit);
    reportError(tr("Invalid flash size limit provided: '%1'.").arg(text));
    return false;
}

// Judges one row by its two address editors; a row lacking either one has no fault. `faultText`
// must not be null and is written only for a format fault, the start being reported before the
// end.
ProgramSettingsView::RegionFault ProgramSettingsView::checkRegionRow(QTreeWidgetItem* row, QString* faultText) const
{
    const auto* start = qobject_cast<const BankAddressLineEdit*>(itemWidget(row, 0));
    const auto* end = qobject_cast<const BankAddressLineEdit*>(itemWidget(row, 1));
    if (!start || !end)
        return RegionFault::None;
    const RegionCheck check = checkRegion(start->text(), end->text(), deviceBanks());
    if (check.startFormat) {
        *faultText = start->text();
        return RegionFault::StartFormat;
    }
    if (check.endFormat) {
        *faultText = end->text();
        return RegionFault::EndFormat;
    }
    // Outside and EndOutside both become Range here; callers needing the difference use
    // checkRegion itself.
    return check.range == RegionCheck::Range::Fits ? RegionFault::None : RegionFault::Range;
}

ProgramSettingsView::RegionCheck ProgramSettingsView::checkRegion(const QString& start, const QString& end,
                                                                  const FlashBankList& banks)
{
    RegionCheck check;
    quint64 startAddress = 0;
    quint64 endAddress = 0;
    check.startFormat = !isHexValue(start, &startAddress);
    check.endFormat = !isHexValue(end, &endAddress);
    if (check.startFormat || check.endFormat)
        return check;
    // Outside stands unless a bank accepts the start, so an empty bank list or a start above the
    // end gives Outside. Equal addresses are allowed.
    check.range = RegionCheck::Range::Outside;
    if (startAddress > endAddress)
        return check;
    // The first bank that holds the start must hold the end too: a region
    // never runs from one bank into the next, even where they adjoin.
    for (const FlashBank& bank : banks) {
        if (bank.addressBelongsTo(startAddress)) {
            // Bank ends are inclusive: in a bank ending at 0x1FFF, an end of 0x1FFF fits and
            // 0x2000 is EndOutside.
            check.range = endAddress > bank.endAddress ? RegionCheck::Range::EndOutside : RegionCheck::Range::Fits;
            break;
        }
    }
    return check;
}

QString ProgramSettingsView::invalidAddressMessage(const QString& text)
{
    return tr("Invalid address value provided: '%1'.").arg(text);
}

QString ProgramSettingsView::invalidRangeMessage(const QString& start, const QString& end)
{
    return tr("Invalid address range provided: '%1 - %2'.").arg(start, end);
}

bool ProgramSettingsView::areFlashBanksValid() const
{
    QString text;
    for (QTreeWidgetItem* row : m_region_items) {
        if (checkRegionRow(row, &text) != RegionFault::None)
            return false;
    }
    return true;
}

// Rows with valid addresses are not enough while regions are active: at least one must also be
// enabled.
bool ProgramSettingsView::areVerifyRegionsUsable() const
{
    return areFlashBanksValid() && (!m_regions_active || hasEnabledRegion());
}

// Reports just the first fault found, in row order, and looks for an enabled region only once
// every row has passed.
bool ProgramSettingsView::validateFlashRegionsAndShowStatus() const
{
    for (QTreeWidgetItem* row : m_region_items) {
        QString text;
        switch (checkRegionRow(row, &text)) {
        case RegionFault::None:
            continue;
        case RegionFault::StartFormat:
        case RegionFault::EndFormat:
            reportError(invalidAddressMessage(text));
            return false;
        case RegionFault::Range: {
            // `start` cannot be null here, since checkRegionRow reports no fault for a row without
            // both editors. The message takes its addresses from the stored region, found by the
            // editor's device key and position.
            const auto* start = qobject_cast<const BankAddressLineEdit*>(itemWidget(row, 0));
            const FlashBank region = m_flash_banks.value(start->deviceKey()).value(start->position());
            reportError(invalidRangeMessage(region.startAddressStr(), region.endAddressStr()));
            return false;
        }
        }
    }
    if (m_regions_active && !hasEnabledRegion()) {
        reportError(tr("No verify region is enabled for this device; add or reload a region to verify."));
        return false;
    }
    return true;
}

ProgramSettingsView::FlashBankList& ProgramSettingsView::getFlashBanks()
{
    // Indexing inserts an empty list for a device that has none, so even a mere look can add an
    // entry; readSettings drops such empty lists when it loads the map.
    return m_flash_banks[getDeviceKey()];
}

} // namespace VxpGui
} // namespace Vexmor
