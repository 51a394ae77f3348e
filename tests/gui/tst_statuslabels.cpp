// The status-bar labels: the message label's queue of timed and lasting
// messages, its styles and its give-way to status tips of a real status bar;
// the power and connection labels' texts and styles, and colours that Qt reads
// from those styles without a complaint.
#include "gui/vxconnectedstatuslabel.h"
#include "gui/vxpowerstatuslabel.h"
#include "gui/vxstatuslabel.h"

#include <QFontMetrics>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

using Vexmor::Model::PowerStatus;
using Vexmor::Model::StatusType;
using Vexmor::VxpGui::VxConnectedStatusLabel;
using Vexmor::VxpGui::VxPowerStatusLabel;
using Vexmor::VxpGui::VxStatusLabel;

Q_DECLARE_METATYPE(Vexmor::Model::StatusType)
Q_DECLARE_METATYPE(Vexmor::Model::PowerStatus)

namespace {

const QString ErrorStyle =
    "QLabel { border-radius: 1px; color: white; background-color: #f23629; padding: 2px; }";
const QString WarningStyle =
    "QLabel { border-radius: 1px; color: black; background-color: yellow; padding: 2px; }";
const QString SuccessStyle =
    "QLabel { border-radius: 1px; color: black; background-color: rgba(0, 200, 0, 170); padding: 2px; }";
const QString NormalStyle =
    "QLabel { border-radius: 1px; color: black; background-color: transparent; padding: 2px; }";

// Every message Qt logs while it is installed.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

struct MessageRecorder
{
    MessageRecorder()
    {
        g_messages.clear();
        g_previous = qInstallMessageHandler(recordMessage);
    }
    ~MessageRecorder() { qInstallMessageHandler(g_previous); }
};

// Short enough to wait for, long enough that nothing else runs before the
// test looks at the label (the test does not spin the event loop meanwhile).
constexpr int Short = 30;

// A status bar with its message label, as the window sets them up.
struct Bar
{
    QStatusBar bar;
    VxStatusLabel* label = new VxStatusLabel(&bar, &bar);

    Bar() { bar.addWidget(label); }

    // Only the label's timer changes it later: while that is stopped, what
    // it shows stays until the next message.
    bool holdsStill() const
    {
        const auto* timer = label->findChild<QTimer*>(QStringLiteral("VxStatusLabelTimer"));
        return timer && !timer->isActive();
    }
};

} // namespace

class TstStatusLabels : public QObject
{
    Q_OBJECT

private slots:
    void appearance();
    void styles_data();
    void styles();
    void lastingMessageGivesWayAtOnce();
    void timedMessageHoldsTheNextBack();
    void timedMessageAloneLeavesAnEmptyLabel();
    void waitingMessagesSettleOnTheLast();
    void statusTipBlanksTheLabel();
    void timedMessageExpiresUnderAStatusTip();
    void messagesAreNeverMarkup();

    void powerLabel_data();
    void powerLabel();
    void stylesParseWithoutWarnings_data();
    void stylesParseWithoutWarnings();
    void connectedLabel();
};

void TstStatusLabels::appearance()
{
    Bar b;
    QCOMPARE(b.label->objectName(), QStringLiteral("VxStatusLabel"));
    QCOMPARE(b.label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(b.label->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(b.label->sizePolicy().horizontalStretch(), 1);
    QCOMPARE(b.label->contentsMargins(), QMargins(4, 0, 0, 0));
    QCOMPARE(b.label->minimumWidth(), 150);
    QCOMPARE(b.label->text(), QString());
    QCOMPARE(b.label->currentType(), StatusType::Normal);
}

void TstStatusLabels::styles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("style");
    QTest::newRow("Error") << 0 << ErrorStyle;
    QTest::newRow("Normal") << 1 << NormalStyle;
    QTest::newRow("Warning") << 2 << WarningStyle;
    QTest::newRow("Success") << 3 << SuccessStyle;
    QTest::newRow("unknown value") << 9 << NormalStyle;
}

void TstStatusLabels::styles()
{
    QFETCH(int, type);
    QFETCH(QString, style);
    Bar b;
    b.label->setStatusMessage(static_cast<StatusType>(type), QStringLiteral("m"), 0);
    QCOMPARE(b.label->text(), QStringLiteral("m"));
    QCOMPARE(b.label->styleSheet(), style);
}

void TstStatusLabels::lastingMessageGivesWayAtOnce()
{
    Bar b;
    b.label->setStatusMessage(StatusType::Error, QStringLiteral("failed"), 0);
    QCOMPARE(b.label->styleSheet(), ErrorStyle);
    b.label->setStatusMessage(StatusType::Normal, QStringLiteral("ready"), 0);
    QCOMPARE(b.label->text(), QStringLiteral("ready"));
    QCOMPARE(b.label->styleSheet(), NormalStyle);
}

void TstStatusLabels::timedMessageHoldsTheNextBack()
{
    Bar b;
    b.label->setStatusMessage(StatusType::Success, QStringLiteral("programmed"), Short);
    b.label->setStatusMessage(StatusType::Normal, QStringLiteral("ready"), 0);
    QCOMPARE(b.label->text(), QStringLiteral("programmed"));
    QCOMPARE(b.label->styleSheet(), SuccessStyle);

    QTRY_COMPARE(b.label->text(), QStringLiteral("ready"));
    QCOMPARE(b.label->styleSheet(), NormalStyle);
    // A lasting message stays: a later timed one shows at once.
    QVERIFY2(b.holdsStill(), "the label still waits to change after its timed message expired");
    QCOMPARE(b.label->text(), QStringLiteral("ready"));
    b.label->setStatusMessage(StatusType::Warning, QStringLiteral("slow"), Short);
    QCOMPARE(b.label->text(), QStringLiteral("slow"));
}

void TstStatusLabels::timedMessageAloneLeavesAnEmptyLabel()
{
    Bar b;
    b.label->setStatusMessage(StatusType::Success, QStringLiteral("done"), Short);
    QCOMPARE(b.label->text(), QStringLiteral("done"));
    QTRY_COMPARE(b.label->text(), QString());
    QCOMPARE(b.label->styleSheet(), NormalStyle);
    QCOMPARE(b.label->currentType(), StatusType::Normal);
}

void TstStatusLabels::waitingMessagesSettleOnTheLast()
{
    Bar b;
    b.label->setStatusMessage(StatusType::Warning, QStringLiteral("first"), Short);
    b.label->setStatusMessage(StatusType::Error, QStringLiteral("a"), 0);
    b.label->setStatusMessage(StatusType::Normal, QStringLiteral("b"), 0);
    b.label->setStatusMessage(StatusType::Success, QStringLiteral("c"), 0);
    QCOMPARE(b.label->text(), QStringLiteral("first"));

    QTRY_COMPARE(b.label->text(), QStringLiteral("c"));
    QCOMPARE(b.label->styleSheet(), SuccessStyle);
    // All three were taken at the one expiry: nothing waits any longer.
    QVERIFY2(b.holdsStill(), "the label still waits to change after the waiting messages were taken");
    QCOMPARE(b.label->text(), QStringLiteral("c"));

    // A timed message in the middle of a run of lasting ones stops the run there.
    b.label->setStatusMessage(StatusType::Normal, QStringLiteral("x"), 0);
    b.label->setStatusMessage(StatusType::Error, QStringLiteral("held"), Short);
    b.label->setStatusMessage(StatusType::Normal, QStringLiteral("after"), 0);
    QCOMPARE(b.label->text(), QStringLiteral("held"));
    QTRY_COMPARE(b.label->text(), QStringLiteral("after"));
}

void TstStatusLabels::statusTipBlanksTheLabel()
{
    Bar b;
    b.label->setStatusMessage(StatusType::Error, QStringLiteral("failed"), 0);
    b.bar.showMessage(QStringLiteral("Open programming file"));
    QCOMPARE(b.label->text(), QString());
    QCOMPARE(b.label->styleSheet(), NormalStyle);

    b.label->setStatusMessage(StatusType::Warning, QStringLiteral("check the clock"), 0);
    QCOMPARE(b.label->text(), QString());
    QCOMPARE(b.label->currentText(), QStringLiteral("check the clock"));

    b.bar.clearMessage();
    QCOMPARE(b.label->text(), QStringLiteral("check the clock"));
    QCOMPARE(b.label->styleSheet(), WarningStyle);
}

void TstStatusLabels::timedMessageExpiresUnderAStatusTip()
{
    Bar b;
    b.bar.showMessage(QStringLiteral("tip"));
    b.label->setStatusMessage(StatusType::Success, QStringLiteral("done"), Short);
    b.label->setStatusMessage(StatusType::Error, QStringLiteral("then this"), 0);
    QTRY_COMPARE(b.label->currentText(), QStringLiteral("then this"));
    QCOMPARE(b.label->text(), QString());
    b.bar.clearMessage();
    QCOMPARE(b.label->text(), QStringLiteral("then this"));
    QCOMPARE(b.label->styleSheet(), ErrorStyle);
}

void TstStatusLabels::messagesAreNeverMarkup()
{
    Bar b;
    b.label->setStatusMessage(StatusType::Error, QStringLiteral("<b>Error</b>: <a href='x'>x</a>"), 0);
    QCOMPARE(b.label->textFormat(), Qt::PlainText);
    QCOMPARE(b.label->text(), QStringLiteral("<b>Error</b>: <a href='x'>x</a>"));
}

void TstStatusLabels::powerLabel_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<uint>("mv");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");

    const QString green =
        "QLabel { border-radius: 1px; color: black; background-color: rgba(0, 200, 0, 170); padding: 2px; }";
    const QString red = "QLabel { border-radius: 1px; color: white; background-color: #f23629; }";
    const QString clear = "QLabel { border-radius: 1px; color: black; background-color: transparent; }";
    QTest::newRow("powered") << 0 << 3300u << "Powered:  3300 mV" << green;
    QTest::newRow("powered at 0 mV") << 0 << 0u << "Powered:  0 mV" << green;
    QTest::newRow("not powered") << 1 << 3300u << "Not Powered" << red;
    QTest::newRow("unknown") << 2 << 1800u << "--------------" << clear;
    QTest::newRow("any other value") << 7 << 1800u << "--------------" << clear;
}

void TstStatusLabels::powerLabel()
{
    QFETCH(int, status);
    QFETCH(uint, mv);
    QFETCH(QString, text);
    QFETCH(QString, style);

    VxPowerStatusLabel label;
    QCOMPARE(label.objectName(), QStringLiteral("VxPowerStatusLabel"));
    QCOMPARE(label.text(), QStringLiteral("--------------"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("Powered: 0000 mV")) + 10;
    QCOMPARE(label.minimumWidth(), width);
    QCOMPARE(label.maximumWidth(), width);

    label.setPoweredStatus(QStringLiteral("ignored"), static_cast<PowerStatus>(status), mv);
    QCOMPARE(label.text(), text);
    QCOMPARE(label.styleSheet(), style);
}

void TstStatusLabels::stylesParseWithoutWarnings_data()
{
    QTest::addColumn<bool>("power");
    QTest::addColumn<int>("status");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");

    const QColor red(242, 54, 41);
    const QColor green(0, 200, 0, 170);
    const QColor clear(Qt::transparent);
    QTest::newRow("message: Error") << false << int(StatusType::Error) << red << QColor(Qt::white);
    QTest::newRow("message: Normal") << false << int(StatusType::Normal) << clear << QColor(Qt::black);
    QTest::newRow("message: Warning") << false << int(StatusType::Warning) << QColor(Qt::yellow) << QColor(Qt::black);
    QTest::newRow("message: Success") << false << int(StatusType::Success) << green << QColor(Qt::black);
    QTest::newRow("power: Powered") << true << int(PowerStatus::Powered) << green << QColor(Qt::black);
    QTest::newRow("power: NotPowered") << true << int(PowerStatus::NotPowered) << red << QColor(Qt::white);
    QTest::newRow("power: Unknown") << true << int(PowerStatus::Unknown) << clear << QColor(Qt::black);
}

// The colours as Qt reads them from the style sheets of a shown label, and
// not one complaint of its style-sheet parser on the way (each state change
// parses the sheet again: a complaint is a line on the terminal each time).
void TstStatusLabels::stylesParseWithoutWarnings()
{
    QFETCH(bool, power);
    QFETCH(int, status);
    QFETCH(QColor, background);
    QFETCH(QColor, text);

    Bar b;
    VxPowerStatusLabel* power_label = new VxPowerStatusLabel(&b.bar);
    b.bar.addPermanentWidget(power_label);
    b.bar.show();
    QLabel* label = power ? static_cast<QLabel*>(power_label) : b.label;
    {
        MessageRecorder recorder;
        if (power)
            power_label->setPoweredStatus(QString(), static_cast<PowerStatus>(status), 3300);
        else
            b.label->setStatusMessage(static_cast<StatusType>(status), QStringLiteral("m"), 0);
        label->ensurePolished();
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    }
    QCOMPARE(label->palette().color(label->backgroundRole()), background);
    QCOMPARE(label->palette().color(label->foregroundRole()), text);
}

void TstStatusLabels::connectedLabel()
{
    VxConnectedStatusLabel label;
    QCOMPARE(label.objectName(), QStringLiteral("ConnectedStatusLabel"));
    QCOMPARE(label.text(), QStringLiteral("Not Connected"));
    QCOMPARE(label.alignment(), Qt::AlignCenter);
    QCOMPARE(label.styleSheet(), QString());
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("VX7Q0000BZI-BLF00xx")) + 10;
    QCOMPARE(label.minimumWidth(), width);
    QCOMPARE(label.maximumWidth(), width);

    label.setConnected();
    QCOMPARE(label.text(), QStringLiteral("Connected"));
    label.setText(QStringLiteral("<i>VX7Q1234</i>"));
    QCOMPARE(label.textFormat(), Qt::PlainText);
    label.setDisconnected();
    QCOMPARE(label.text(), QStringLiteral("Not Connected"));
}

QTEST_MAIN(TstStatusLabels)
#include "tst_statuslabels.moc"
