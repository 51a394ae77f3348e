// The checks of the program settings' free-text inputs: the offset, the flash
// size limit and the region addresses, with their icons and messages.
#include "programsettingsfixture.h"

#include "gui/settings/lineediterrormark.h"

#include <QRegularExpression>

using namespace SettingsFixture;
using Vexmor::VxpGui::LineEditErrorMark;

namespace {

// The first four rows of names here pick which editors a view offers: Tolva6 with a connected
// device gets the region rows, Tolva64 gets the flash size limit.
const QString Tolva6 = QStringLiteral("Tolva 61/62/63");
const QString Tolva64 = QStringLiteral("Tolva 64");

// Two adjoining device banks: 0 to 0xffff and 0x10000 to 0x1ffff.
QList<FlashBank> adjoiningBanks()
{
    // The third argument is the start and the fourth the size, not the end. A bank ends at start +
    // size - 1, so 0x10000 + 0x10000 - 1 gives 0x1ffff, and the two banks touch without a gap.
    return {bank("0", "main_flash", "0x0", "0x10000"), bank("1", "work_flash", "0x10000", "0x10000")};
}

// Gives null when the view has no such editor, which offsetWithoutABinaryFile relies on. Tests
// look the editor up again rather than keep it across a call that may rebuild the view.
QLineEdit* offsetEdit(const QWidget& view)
{
    return view.findChild<QLineEdit*>(QStringLiteral("offsetEdit"));
}

QLineEdit* flashSizeEdit(const QWidget& view)
{
    return view.findChild<QLineEdit*>(QStringLiteral("flashSizeLimitEdit"));
}

// The error mark sits on an editor as an action, so this count tells how many icons it carries.
// The editor must not be null.
int actionCount(const QLineEdit* edit)
{
    return edit->actions().size();
}

} // namespace

// Types texts into the editors of a ProgramSettingsView and compares three results: the verdict of
// the validate methods, the icon on the editor, and the error texts caught from statusMessage. The
// plain validate methods give a verdict, while the AndShowStatus variants also mark the editor and
// report. Slots ending in _data fill the table for the slot of the same name, which Qt Test then
// runs once per row. Tests build their own view, but the FakeWindow is shared by them.
class TstProgramSettingsValidation : public QObject
{
    Q_OBJECT

    FakeWindow window;


    // A connected Tolva 61/62/63 whose device reported `banks`.
    std::unique_ptr<ProgramSettingsView> connectedView(const QList<FlashBank>& banks)
    {
        // The device is connected before the view is made, so the view finds the reported banks
        // when it builds its region rows.
        const auto probe = plainProbe(Tolva6);
        connectDevice(*probe, "Tolva62", banks);
        return makeView(window, probe, State::Connected, "/images/fw.hex");
    }

private slots:
    // Qt Test calls this once before the first test, so the application is set up before a view
    // exists.
    void initTestCase() { initApplication(); }

    void hexValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower prefix") << "0x1f" << true;
        QTest::newRow("upper prefix") << "0X1F" << true;
        // Sixteen digits f are 2^64 - 1, the largest value accepted; the row beyond it adds one
        // and needs a 65th bit.
        QTest::newRow("64 bits") << "0xffffffffffffffff" << true;
        // The limit is on the value, not on the length: 41 zeros and a 1 still make 1.
        QTest::newRow("leading zeros") << QString("0x" + QString(40, '0') + "1") << true;
        QTest::newRow("beyond 64 bits") << "0x10000000000000000" << false;
        QTest::newRow("overlong") << QString("0x" + QString(5000, 'f')) << false;
        QTest::newRow("prefix only") << "0x" << false;
        QTest::newRow("no prefix") << "1f" << false;
        QTest::newRow("blank before") << " 0x1" << false;
        QTest::newRow("blank after") << "0x1 " << false;
        QTest::newRow("sign") << "-0x1" << false;
        QTest::newRow("not a digit") << "0x1g" << false;
        // These are Arabic-Indic digits one and two. Unicode counts them as digits, so a check
        // built on QChar::isDigit would let them through.
        QTest::newRow("other script digits") << QString::fromUtf8("0x\u0661\u0662") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void hexValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // The check is static and judges the text alone, so no view is needed.
        QCOMPARE(ProgramSettingsView::validateHexString(text), valid);
    }

    // The offset column counts in valid rows alone; the zeros in the invalid rows are fillers that
    // offsetTexts does not read.
    void offsetTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("decimal") << "10" << true << qint64(10);
        QTest::newRow("decimal 4096") << "4096" << true << qint64(4096);
        QTest::newRow("hex") << "0xA0" << true << qint64(160);
        QTest::newRow("hex, capital prefix") << "0X1f" << true << qint64(31);
        QTest::newRow("largest decimal") << "9223372036854775807" << true << qint64(9223372036854775807LL);
        // The offset is a signed 64-bit number, so the largest hexadecimal text is 2^63 - 1, the
        // same value as in the decimal row above.
        QTest::newRow("largest hex") << "0x7fffffffffffffff" << true << qint64(9223372036854775807LL);
        // A decimal may not begin with a zero, though "0" itself is valid. A text that a lenient
        // number parser would read as 10 is refused.
        QTest::newRow("leading zero") << "010" << false << qint64(0);
        QTest::newRow("leading zeros") << "007" << false << qint64(0);
        QTest::newRow("prefix only") << "0x" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("negative") << "-1" << false << qint64(0);
        QTest::newRow("plus") << "+5" << false << qint64(0);
        QTest::newRow("blank after") << "1 " << false << qint64(0);
        QTest::newRow("blank before") << " 1" << false << qint64(0);
        QTest::newRow("garbage") << "12a" << false << qint64(0);
        // This is 2^63, one above the largest qint64. validateHexString accepts it as a 64-bit
        // value, so the offset needs its own range check.
        QTest::newRow("beyond the signed range") << "0x8000000000000000" << false << qint64(0);
        QTest::newRow("beyond 64 bits") << "0x1ffffffffffffffff" << false << qint64(0);
        QTest::newRow("decimal beyond 64 bits") << "99999999999999999999" << false << qint64(0);
        QTest::newRow("overlong") << QString(10000, '7') << false << qint64(0);
    }

    void offsetTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, offset);
        // The offset editor exists for a .bin image; with a .hex image there is none, as
        // offsetWithoutABinaryFile shows.
        const auto view = makeView(window, plainProbe("Tolva 4"), State::NotConnected, "/images/fw.bin");
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        // A valid 0x40 goes in first, so that an invalid row has a known earlier offset to fall
        // back on.
        typeText(offsetEdit(*view), QStringLiteral("0x40"));
        typeText(offsetEdit(*view), text);
        // Checked before the reporting variant runs, so the verdict does not depend on a mark
        // being set first.
        QCOMPARE(view->validateOffset(), valid);

        // However often it is judged, the editor carries one icon at most.
        QCOMPARE(view->validateOffsetAndShowStatus(), valid);
        // The repeat is deliberate: a mark added without looking for an existing one would raise
        // the action count to 2.
        QCOMPARE(view->validateOffsetAndShowStatus(), valid);
        QCOMPARE(actionCount(offsetEdit(*view)), valid ? 0 : 1);
        if (valid) {
            QVERIFY(errors(status).isEmpty());
            QCOMPARE(view->getOffset(), offset);
        } else {
            // Two judgements can leave more than one message, so the last one is compared. It
            // quotes the text exactly as typed, blanks included.
            QCOMPARE(errors(status).last(), QStringLiteral("Invalid offset value provided: '%1'.").arg(text));
            // The last valid offset stays in force while the editor holds this text.
            QCOMPARE(view->getOffset(), qint64(0x40));
        }
        // Correcting the text takes the icon off.
        typeText(offsetEdit(*view), QStringLiteral("0x10"));
        // Typing alone removes the icon; no validate method is called in between.
        QCOMPARE(actionCount(offsetEdit(*view)), 0);
        QCOMPARE(view->getOffset(), qint64(0x10));
    }

    // Every mark an editor gets shows the one error icon, however often the
    // text goes wrong and is put right.
    void errorMarkIconIsMadeOnce()
    {
        const auto view = makeView(window, plainProbe("Tolva 4"), State::NotConnected, "/images/fw.bin");
        QLineEdit* edit = offsetEdit(*view);
        // Gives the icon's cache key, or 0 unless the editor has exactly one action with a
        // non-null icon. A missing, empty or doubled mark thus shows up as 0.
        const auto markIcon = [edit] {
            return edit->actions().size() == 1 && !edit->actions().first()->icon().isNull()
                       ? edit->actions().first()->icon().cacheKey()
                       : qint64(0);
        };
        typeText(edit, QStringLiteral("12a"));
        QVERIFY(!view->validateOffsetAndShowStatus());
        const qint64 first = markIcon();
        // Without this check, two failed lookups would compare as 0 and 0 below and the test would
        // pass for nothing.
        QVERIFY2(first, "one error mark with an icon on the offset editor");
        typeText(edit, QStringLiteral("0x10"));
        QCOMPARE(actionCount(edit), 0);
        typeText(edit, QStringLiteral("zz"));
        QVERIFY(!view->validateOffsetAndShowStatus());
        // Equal cache keys mean that both marks share the same icon data. An icon loaded anew
        // would look alike but have another key.
        QCOMPARE(markIcon(), first);
    }

    // Here no valid offset was typed before, unlike in offsetTexts. "007" still yields 7, although
    // validateOffset refuses that form; a text that gives no number in the signed range yields 0.
    void offsetOfATextARebuildKept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("leading zeros") << "007" << qint64(7);
        QTest::newRow("garbage") << "12a" << qint64(0);
        QTest::newRow("beyond the signed range") << "0x8000000000000000" << qint64(0);
    }

    void offsetOfATextARebuildKept()
    {
        QFETCH(QString, text);
        QFETCH(qint64, offset);
        const auto probe = plainProbe("Tolva 4");
        const auto view = makeView(window, probe, State::NotConnected, "/images/fw.bin");
        typeText(offsetEdit(*view), text);
        view->setProbe(probe);
        // The editor is looked up again because setProbe may have replaced it; a pointer taken
        // earlier could dangle.
        QCOMPARE(offsetEdit(*view)->text(), text);
        QCOMPARE(view->getOffset(), offset);
    }

    void offsetWithoutABinaryFile()
    {
        const auto view = makeView(window, plainProbe("Tolva 4"), State::NotConnected, "/images/fw.hex");
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        QVERIFY(!offsetEdit(*view));
        // A missing editor counts as valid with offset 0 and no message, so callers need not ask
        // first whether the image takes an offset.
        QVERIFY(view->validateOffset());
        QVERIFY(view->validateOffsetAndShowStatus());
        QCOMPARE(view->getOffset(), qint64(0));
        QCOMPARE(status.count(), 0);
    }

    // The form column is the verdict on the notation and the 64-bit range; valid adds the
    // comparison with the die's main flash size. A row can pass the first and fail the second, but
    // not the other way round.
    void flashSizeLimits_data()
    {
        QTest::addColumn<QString>("die");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("form");
        QTest::addColumn<bool>("valid");
        // Tolva64B has 0x100000 bytes of main flash; Tolva64X is no die the
        // configuration knows, so it has no main flash size.
        QTest::newRow("at the size") << "Tolva64B" << "0x100000" << true << true;
        // The lower end is inclusive too: a limit of 0 bytes is accepted.
        QTest::newRow("zero") << "Tolva64B" << "0x0" << true << true;
        QTest::newRow("capital prefix") << "Tolva64B" << "0X80000" << true << true;
        // 0x100001 is well formed but one byte more than the 0x100000 of main flash, so form is
        // true and valid is false.
        QTest::newRow("one above") << "Tolva64B" << "0x100001" << true << false;
        QTest::newRow("no prefix") << "Tolva64B" << "100000" << false << false;
        QTest::newRow("prefix only") << "Tolva64B" << "0x" << false << false;
        QTest::newRow("garbage") << "Tolva64B" << "0x1g" << false << false;
        QTest::newRow("empty") << "Tolva64B" << "" << false << false;
        QTest::newRow("blank inside") << "Tolva64B" << "0x1 0000" << false << false;
        QTest::newRow("beyond 64 bits") << "Tolva64B" << "0x10000000000000000" << false << false;
        QTest::newRow("overlong") << "Tolva64B" << QString("0x" + QString(3000, '1')) << false << false;
        // With no size to compare against, a well-formed value passes however large it is, up to
        // 64 bits.
        QTest::newRow("unknown size, large") << "Tolva64X" << "0xffffffff" << true << true;
        QTest::newRow("unknown size, 64 bits") << "Tolva64X" << "0xffffffffffffffff" << true << true;
        QTest::newRow("unknown size, garbage") << "Tolva64X" << "0xz" << false << false;
        QTest::newRow("unknown size, beyond 64 bits") << "Tolva64X" << "0x10000000000000000" << false << false;
    }

    void flashSizeLimits()
    {
        QFETCH(QString, die);
        QFETCH(QString, text);
        QFETCH(bool, form);
        QFETCH(bool, valid);
        const auto probe = plainProbe(Tolva64);
        const auto target = probe->getCurrentTarget();
        // The die is set before the view is made, so that the view starts from this die's
        // parameters.
        target->initDieFeatures(die);
        // Ensures that a restriction size exists before typing. Where the die brings none, 0x8000
        // serves as the earlier value that an invalid text must leave in place.
        if (!target->hasParam(TParam::FlashRestrictionSize))
            target->setParam(TParam::FlashRestrictionSize, QStringLiteral("0x8000"));
        const auto view = makeView(window, probe, State::NotConnected, "/images/fw.hex");
        if (die == "Tolva64X" && form) {
            // Qt Test fails the row if this warning never comes, so it is expected just for
            // well-formed texts, where the size is needed. It is registered before typing, because
            // a message must be awaited before it appears.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("No main flash size is configured for .*Tolva 64.* die .*Tolva64X.*"
                                                    "checked for its form only"));
        }
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        typeText(flashSizeEdit(*view), text);
        // For "one above" this is true while the next line gives false: the plain check does not
        // compare with the flash size.
        QCOMPARE(view->validateFlashSizeLimit(), form);
        QCOMPARE(view->validateFlashSizeLimitAndShowStatus(), valid);
        QCOMPARE(view->validateFlashSizeLimitAndShowStatus(), valid);
        QCOMPARE(actionCount(flashSizeEdit(*view)), valid ? 0 : 1);
        if (valid)
            QVERIFY(errors(status).isEmpty());
        else
            QCOMPARE(errors(status).last(), QStringLiteral("Invalid flash size limit provided: '%1'.").arg(text));
        // A valid text reaches the target exactly as typed, so "0X80000" keeps its capital prefix.
        // An invalid one leaves the earlier value: 0x80000 for Tolva64B, 0x8000 for Tolva64X.
        QCOMPARE(target->getParam(TParam::FlashRestrictionSize).toString(),
                 valid ? text : (die == "Tolva64X" ? QStringLiteral("0x8000") : QStringLiteral("0x80000")));
    }

    void noFlashSizeLimitRow()
    {
        const auto view = makeView(window, plainProbe(Tolva6), State::NotConnected, "/images/fw.hex");
        // Both checks pass for this probe without a limit being typed.
        QVERIFY(view->validateFlashSizeLimit());
        QVERIFY(view->validateFlashSizeLimitAndShowStatus());
    }

    // The messages column holds the errors sent while the end is typed, with the start already in
    // place. The reported column holds the single error of a later
    // validateFlashRegionsAndShowStatus call. An empty icon name means no mark, and an empty
    // reported text means no error.
    void regionAddresses_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("startIcon");
        QTest::addColumn<QString>("endIcon");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("reported");
        // Typing quotes the raw texts, while the later report prints the stored addresses with at
        // least eight digits: "0xff00" becomes "0x0000ff00".
        const auto range = [](const QString& s, const QString& e) {
            return QStringLiteral("Invalid address range provided: '%1 - %2'.").arg(s, e);
        };
        const auto address = [](const QString& t) {
            return QStringLiteral("Invalid address value provided: '%1'.").arg(t);
        };
        QTest::newRow("inside the first bank") << "0x100" << "0x200" << "" << "" << QStringList() << QString();
        QTest::newRow("a whole bank") << "0x0" << "0xffff" << "" << "" << QStringList() << QString();
        QTest::newRow("the second bank") << "0x10000" << "0x1ffff" << "" << "" << QStringList() << QString();
        QTest::newRow("capital prefixes") << "0X10" << "0X20" << "" << "" << QStringList() << QString();
        // A region must lie within one bank, even if the next bank follows directly. The start
        // 0xff00 is inside the first bank and stays unmarked; the end 0x100ff is past 0xffff and
        // gets the icon.
        QTest::newRow("into the adjoining bank")
            << "0xff00" << "0x100ff" << "" << "range" << QStringList{range("0xff00", "0x100ff")}
            << range("0x0000ff00", "0x000100ff");
        // Both addresses lie in the first bank, but 0x1 is below 0x10. Either could be the wrong
        // one, so both are marked.
        QTest::newRow("end below start") << "0x10" << "0x1" << "range" << "range" << QStringList{range("0x10", "0x1")}
                                         << range("0x00000010", "0x00000001");
        // The last bank ends at 0x1ffff, so neither address belongs to a bank.
        QTest::newRow("in no bank") << "0x20000" << "0x20010" << "range" << "range"
                                    << QStringList{range("0x20000", "0x20010")}
                                    << range("0x00020000", "0x00020010");
        QTest::newRow("start prefix only") << "0x" << "0x10" << "format" << "" << QStringList{address("0x")}
                                           << address("0x");
        QTest::newRow("end garbage") << "0x10" << "zz" << "" << "format" << QStringList{address("zz")}
                                     << address("zz");
        // Typing the end reports both faulty texts, start first; the later check stops at the
        // first one.
        QTest::newRow("both garbage") << "zz" << "yy" << "format" << "format"
                                      << QStringList{address("zz"), address("yy")} << address("zz");
        QTest::newRow("start beyond 64 bits")
            << "0x10000000000000000" << "0x10" << "format" << "" << QStringList{address("0x10000000000000000")}
            << address("0x10000000000000000");
        const QString overlong = "0x" + QString(5000, 'f');
        QTest::newRow("overlong end") << "0x10" << overlong << "" << "format" << QStringList{address(overlong)}
                                      << address(overlong);
        QTest::newRow("blank before the start") << " 0x10" << "0x20" << "format" << "" << QStringList{address(" 0x10")}
                                                << address(" 0x10");
    }

    void regionAddresses()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, startIcon);
        QFETCH(QString, endIcon);
        QFETCH(QStringList, messages);
        QFETCH(QString, reported);
        const auto view = connectedView(adjoiningBanks());
        BankAddressLineEdit* startEdit = regionEdit(*view, 0, true);
        BankAddressLineEdit* endEdit = regionEdit(*view, 0, false);
        // Without the rows the pointers are null, and typing into them would crash rather than
        // fail the test.
        QVERIFY(startEdit && endEdit);
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        QSignalSpy validate(view.get(), &ProgramSettingsView::validateUserInput);
        typeText(startEdit, start);
        // Drops what typing the start alone reported. A start of 0x20000, for instance, is already
        // out of range against the preset end 0xffff.
        status.clear();
        typeText(endEdit, end);

        QCOMPARE(errors(status), messages);
        // At least one request per typed text; typing may well cause more, so the exact count is
        // left open.
        QVERIFY(validate.count() >= 2);
        QCOMPARE(LineEditErrorMark::errorType(startEdit), startIcon);
        QCOMPARE(LineEditErrorMark::errorType(endEdit), endIcon);
        QVERIFY(actionCount(startEdit) <= 1 && actionCount(endEdit) <= 1);
        QCOMPARE(view->areFlashBanksValid(), messages.isEmpty());

        status.clear();
        QCOMPARE(view->validateFlashRegionsAndShowStatus(), messages.isEmpty());
        // At most one error comes from a call, even when both editors are wrong.
        QCOMPARE(errors(status), reported.isEmpty() ? QStringList() : QStringList{reported});
        QVERIFY(actionCount(startEdit) <= 1 && actionCount(endEdit) <= 1);

        // The region keeps the last hexadecimal value typed, also out of range.
        const FlashBank region = view->getFlashBanks().first();
        // The region begins as the first bank's own range, so a start that fails the format check
        // leaves 0, and an end that fails leaves 0xffff. Base 16 accepts the 0x prefix.
        if (ProgramSettingsView::validateHexString(start))
            QCOMPARE(region.startAddress, start.toULongLong(nullptr, 16));
        else
            QCOMPARE(region.startAddress, quint64(0));
        if (ProgramSettingsView::validateHexString(end))
            QCOMPARE(region.endAddress, end.toULongLong(nullptr, 16));
        else
            QCOMPARE(region.endAddress, quint64(0xffff));
    }

    void correctingARangeTakesBothIconsOff()
    {
        const auto view = connectedView(adjoiningBanks());
        BankAddressLineEdit* startEdit = regionEdit(*view, 0, true);
        BankAddressLineEdit* endEdit = regionEdit(*view, 0, false);
        // 0x10 with the preset end 0xffff is a valid range, so the fault comes from the end typed
        // next.
        typeText(startEdit, "0x10");
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        typeText(endEdit, "0x1");
        // One range fault gives one message, although two editors are marked.
        QCOMPARE(errors(status), QStringList{"Invalid address range provided: '0x10 - 0x1'."});
        QCOMPARE(LineEditErrorMark::errorType(startEdit), QStringLiteral("range"));
        QCOMPARE(LineEditErrorMark::errorType(endEdit), QStringLiteral("range"));
        typeText(endEdit, "0x20");
        // Only the end was retyped, so judging a range has to refresh the marks of both its
        // editors.
        QCOMPARE(actionCount(startEdit), 0);
        QCOMPARE(actionCount(endEdit), 0);
        QVERIFY(view->validateFlashRegionsAndShowStatus());
    }

    void aRangeFaultStaysMarkedWhileTheTextIsGarbage()
    {
        const auto view = connectedView(adjoiningBanks());
        BankAddressLineEdit* startEdit = regionEdit(*view, 0, true);
        typeText(startEdit, "0x20000");
        QCOMPARE(LineEditErrorMark::errorType(startEdit), QStringLiteral("range"));
        // A range icon is not stacked with a format icon.
        typeText(startEdit, "0xq");
        // Just the count is checked: the second fault must not add an icon to the first.
        QCOMPARE(actionCount(startEdit), 1);
        typeText(startEdit, "0x20");
        QCOMPARE(actionCount(startEdit), 0);
    }

    void noRegionRows()
    {
        const auto view = makeView(window, plainProbe(Tolva6), State::NotConnected, "/images/fw.hex");
        // Without a connected device there is no region to judge, and that counts as valid.
        QVERIFY(view->areFlashBanksValid());
        QVERIFY(view->validateFlashRegionsAndShowStatus());
    }

    void rowOrderDecidesTheReport()
    {
        const auto view = connectedView(adjoiningBanks());
        // The second row is made faulty first and the first row afterwards. The report still names
        // the first row's "0x", so it follows row order, not typing order, and ends at the first
        // fault.
        typeText(regionEdit(*view, 1, true), "0x30000");
        typeText(regionEdit(*view, 0, false), "0x");
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        QVERIFY(!view->validateFlashRegionsAndShowStatus());
        QCOMPARE(errors(status), QStringList{"Invalid address value provided: '0x'."});
    }

    void wideAddressesShowAllDigits()
    {
        const auto view = connectedView({bank("0", "main_flash", "0x100000000", "0x1000")});
        // The address needs 33 bits; kept in 32 bits it would lose its leading 1. The end is
        // 0x100000000 + 0x1000 - 1 = 0x100000fff.
        QCOMPARE(regionEdit(*view, 0, true)->text(), QStringLiteral("0x100000000"));
        QCOMPARE(regionEdit(*view, 0, false)->text(), QStringLiteral("0x100000fff"));
        const auto narrow = connectedView({bank("0", "main_flash", "0x10", "0x10")});
        // Eight digits are a minimum width: 0x10 is padded with zeros, while the nine digits above
        // are shown in full.
        QCOMPARE(regionEdit(*narrow, 0, true)->text(), QStringLiteral("0x00000010"));
    }
};

// Supplies main() for this test class. The moc file is included below because a Q_OBJECT class
// declared in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TstProgramSettingsValidation)
#include "tst_programsettingsvalidation.moc"
