// The editor widgets of the program settings tree: the File label's "..."
// area and the file chooser beside a combo box.
#include "dialogdriver.h"

#include "gui/settings/filesettinglabel.h"
#include "gui/settings/selectfilewithcombosetting.h"

#include <QComboBox>
#include <QFile>
#include <QLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Vexmor::VxpGui::FileSettingLabel;
using Vexmor::VxpGui::SelectFileWithComboSetting;

namespace {

// A fixed size lets the test rows count pixels from the right edge, where the "..." area is.
constexpr int LabelWidth = 300;
constexpr int LabelHeight = 24;

// Builds the event by hand because QTest::mouseRelease takes whole pixels, and the rounding rows
// need fractions such as 273.6.
void release(QWidget* widget, const QPointF& pos)
{
    QMouseEvent event(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos.toPoint()), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the event may live on the stack and the caller can count
    // signals right after.
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Checks two widgets on their own, without a settings view. FileSettingLabel gets mouse releases
// at chosen points and must ask for the file dialog inside its "..." area alone.
// SelectFileWithComboSetting is measured for its layout, then its button is clicked while
// DialogDriver answers the modal dialog.
class TstProgramSettingsWidgets : public QObject
{
    Q_OBJECT

private slots:
    void ellipsisHitArea_data()
    {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<bool>("opens");
        const qreal w = LabelWidth;
        // At width 300 the area spans columns 274 to 298 and rows 0 to 24, edges included. It
        // reaches lower than the 18-pixel image.
        QTest::newRow("left edge, top") << QPointF(w - 26, 0) << true;
        QTest::newRow("right edge, bottom") << QPointF(w - 2, 24) << true;
        QTest::newRow("middle of the image") << QPointF(w - 14, 9) << true;
        QTest::newRow("last pixel column") << QPointF(w - 1, 5) << false;
        QTest::newRow("left of the area") << QPointF(w - 27, 5) << false;
        QTest::newRow("below the area") << QPointF(w - 10, 25) << false;
        QTest::newRow("above the label") << QPointF(w - 10, -1) << false;
        QTest::newRow("on the path text") << QPointF(20, 9) << false;
        // Positions are rounded before the test against the area: 273.6 becomes 274 and hits,
        // while 273.4 in the next row becomes 273 and misses.
        QTest::newRow("rounds onto the left edge") << QPointF(w - 26.4, 3) << true;
        QTest::newRow("rounds off the left edge") << QPointF(w - 26.6, 3) << false;
        QTest::newRow("rounds onto the bottom") << QPointF(w - 10, 24.4) << true;
        QTest::newRow("rounds off the bottom") << QPointF(w - 10, 24.6) << false;
    }

    void ellipsisHitArea()
    {
        QFETCH(QPointF, pos);
        QFETCH(bool, opens);
        FileSettingLabel label;
        label.resize(LabelWidth, LabelHeight);
        label.setText(QStringLiteral("/work/images/fw.hex"));
        QSignalSpy open(&label, &FileSettingLabel::openFileDialog);
        release(&label, pos);
        QCOMPARE(open.count(), opens ? 1 : 0);
    }

    void disabledLabelIgnoresRelease()
    {
        FileSettingLabel label;
        label.resize(LabelWidth, LabelHeight);
        label.setEnabled(false);
        QSignalSpy open(&label, &FileSettingLabel::openFileDialog);
        // The point (290, 5) lies inside the area, so the disabled state is the one thing that can
        // hold the signal back.
        QTest::mouseRelease(&label, Qt::LeftButton, Qt::NoModifier, QPoint(LabelWidth - 10, 5));
        QCOMPARE(open.count(), 0);
    }

    void labelPaintsTextAndEllipsis()
    {
        FileSettingLabel label;
        label.resize(LabelWidth, LabelHeight);
        label.setText(QStringLiteral("/work/images/fw.hex"));
        // The image covers columns 274 to 298, leaving one free column at the right edge.
        QCOMPARE(label.ellipsisRect(), QRectF(LabelWidth - 26, 0, 25, 18));
        // Grabbing makes the label paint itself; the pixels are not compared.
        QVERIFY(!label.grab().isNull());
    }

    void chooserLayout()
    {
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("Default"), QStringLiteral("/loaders/a.flm")});
        // Declared before the setting, so the setting is destroyed first and leaves its parent. In
        // the other order the parent would delete a stack object.
        QWidget parent;
        SelectFileWithComboSetting setting(&parent, combo, QStringLiteral("Flashloader Files (*.flm *.FLM)"), {});
        setting.resize(300, 18);
        setting.show();
        // Applies the layout now; otherwise the geometry below could still be the one from before
        // the resize.
        setting.layout()->activate();

        QPushButton* button = setting.findChild<QPushButton*>(QStringLiteral("selectFileButton"));
        QVERIFY(button);
        // The setting becomes the parent of the combo box and so deletes it; the test must not.
        QCOMPARE(combo->parentWidget(), &setting);
        QCOMPARE(button->size(), QSize(25, 18));
        QCOMPARE(button->minimumSize(), QSize(25, 18));
        QCOMPARE(button->maximumSize(), QSize(25, 18));
        QCOMPARE(button->iconSize(), QSize(25, 18));
        QCOMPARE(setting.contentsMargins(), QMargins());
        QCOMPARE(setting.layout()->contentsMargins(), QMargins());
        // The button sits right of the combo box, touching it and the right edge.
        QCOMPARE(combo->geometry().left(), 0);
        // QRect::right() is the last column inside, left + width - 1, so touching neighbours
        // differ by 1.
        QCOMPARE(button->geometry().left(), combo->geometry().right() + 1);
        QCOMPARE(button->geometry().right(), setting.width() - 1);
    }

    void choosingAFile_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("chosen") << false;
        QTest::newRow("cancelled") << true;
    }

    void choosingAFile()
    {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString loader = dir.filePath(QStringLiteral("board.flm"));
        QFile file(loader);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An empty file is enough, but it must exist on disk for the dialog to choose it.
        file.close();

        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("Default"));
        SelectFileWithComboSetting setting(nullptr, combo, QStringLiteral("Flashloader Files (*.flm *.FLM)"),
                                           dir.path());
        setting.show();
        QSignalSpy selected(&setting, &SelectFileWithComboSetting::fileSelected);
        QString caption;
        // The answer is arranged before the click, because click() does not return until the modal
        // dialog is closed.
        if (cancel) {
            DialogDriver::whenModal([&caption](QFileDialog* dialog) {
                caption = dialog->windowTitle();
                dialog->reject();
            });
        } else {
            DialogDriver::chooseFile(loader);
        }
        setting.findChild<QPushButton*>(QStringLiteral("selectFileButton"))->click();

        // Cancelling also sends the signal, once and with an empty name, so receivers must handle
        // an empty file name.
        QCOMPARE(selected.count(), 1);
        const QString expected = cancel ? QString() : loader;
        QCOMPARE(selected.first().first().toString(), expected);
        QCOMPARE(setting.fileName(), expected);
        if (cancel)
            QCOMPARE(caption, QStringLiteral("Flashloader File"));
        // The chooser leaves its combo box to its creator.
        QCOMPARE(combo->count(), 1);
    }
};

// Supplies main() with a QApplication, which widgets need.
QTEST_MAIN(TstProgramSettingsWidgets)
#include "tst_programsettingswidgets.moc"
