/*
 * Builds the OpenOCD arguments for a Brask connection and reads back what OpenOCD prints while
 * connecting. getOpenOCDConnectionParams comes first: it empties the bank list, learns the die
 * through connectionDie and picks the target configuration from architecture, die and series.
 * handleOpenOCD_Output then passes each matching bank line to collectBankLine and publishes the
 * gathered list when the status line reports OK. Both work on m_detected_banks, so the list
 * belongs to the connect whose arguments were built last. Detected values reach the target through
 * publishTargetParam.
 */
#include "backend/strategies/braskprogrammingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "model/jtagtarget.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::FlashBank;
using Model::InterfaceDesc;
using Model::ProbeItem;
using Model::Target;
using Model::VxpDeviceConfig;
using State = OocdProxyWorker::State;
using TParam = Model::Target::Param;

const QString BraskProgrammingStrategy::Tag = QStringLiteral("[BraskProgrammingStrategy]");

namespace {

// Takes the place of the series in the configuration lookups when the target has none, which can
// happen when a kit names its die and no detection runs.
const QString NotAvailable = QStringLiteral("NA");

// Text that can stand between TCL braces as it is: no brace or backslash
// that would end the element early or change what follows, no line end.
bool fitsBetweenBraces(const QString& text)
{
    // Spaces, quotes, dollar signs and square brackets pass, because TCL substitutes nothing
    // between braces. Empty text passes as well.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '{' || u == '}' || u == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

} // namespace

BraskProgrammingStrategy::BraskProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<ProbeItem> probe,
                                                   QString const& data_file)
    : BaseProgrammingStrategy(worker, std::move(probe), data_file)
{
    // The reaction is empty because only the connection matters: its handle turns false once it is
    // cut, and isDropped() tests just that. With this as the context object, a disconnect between
    // the worker and the strategy reaches it.
    m_worker_link = connect(m_worker_p, &QObject::objectNameChanged, this, [] {});
}

// Pure virtual in the header, yet it needs a body, since the destructor of every derived class
// calls it.
BraskProgrammingStrategy::~BraskProgrammingStrategy() = default;

QStringList BraskProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    // Bank lines are appended as they arrive, so without this a second connect through the same
    // object would list the earlier banks again.
    m_detected_banks.clear();
    OocdCommandLine line;
    line.append(BaseProgrammingStrategy::getOpenOCDConnectionParams(data_file));

    const QString arch = m_probe_p->getCurrentTargetArch();
    qDebug() << Tag << "target_arch:" << arch;
    const QString die = connectionDie(arch);
    qDebug() << Tag << "Target Architecture:" << arch;
    qDebug() << Tag << "Detected Target DIE:" << die;

    // Read after the detection, which has just stored the series.
    const QSharedPointer<Target> target = m_probe_p->getCurrentTarget();
    const QString series =
        target->hasParam(TParam::DeviceSeries) ? target->getParam(TParam::DeviceSeries).toString() : NotAvailable;
    qDebug() << Tag << "Detected Device Series:" << series;

    // eFuse programming stays off unless the target carries SecurityData and it is true.
    QString efuse = QStringLiteral("off");
    if (target->hasParam(TParam::SecurityData))
        efuse = target->getParam(TParam::SecurityData).toBool() ? QStringLiteral("on") : QStringLiteral("off");
    QString sflash = QStringLiteral("0");
    if (target->hasParam(TParam::SFlashRestriction))
        sflash = target->getParam(TParam::SFlashRestriction).toString();

    const auto config = VxpDeviceConfig::instance();
    QString tcl_config;
    if (config->hasTargetTclConfig(arch, die, series))
        tcl_config = config->getTargetTclConfig(arch, die, series);
    // The external-memory configuration replaces the one chosen above instead of adding to it, so
    // this test has to come second.
    if (config->hasTargetExtMemConfig(arch) && target->getParam(TParam::ExternalMemory).toBool())
        tcl_config = config->getTargetExtMemConfig(arch, die, series);
    // Kept for a kit too, although a kit's command line does not get it.
    m_target_tcl_config = tcl_config;

    // A kit's probe script knows its device.
    if (!m_probe_p->isKit()) {
        line.setQuoted(QStringLiteral("TARGET_CONFIG"), tcl_config);
        emit m_worker_p->oocdLogMessage(QStringLiteral("** Target-config: %1").arg(tcl_config));
    }
    line.setWord(QStringLiteral("ENABLE_EFUSE"), efuse);
    line.setWord(QStringLiteral("SFLASH_RESTRICTION"), sflash);
    return line.arguments();
}

// A kit that names its die returns at once, without a one-shot run, so the series is not refreshed
// either. Otherwise detectTargetDie stores the series and removed cores but only returns the die,
// which is why it is stored here. When detection throws, no die is stored.
QString BraskProgrammingStrategy::connectionDie(const QString& arch)
{
    const QSharedPointer<Target> target = m_probe_p->getCurrentTarget();
    if (m_probe_p->isKit() && target->hasParam(TParam::Die))
        return target->getParam(TParam::Die).toString();
    const QString die = detectTargetDie(m_probe_p);
    publishTargetParam(arch, TParam::Die, die);
    return die;
}

// The function captures its values by copy and looks the target up in whichever probe it is given,
// so it does not depend on this strategy's own probe pointer. A probe without a target for the
// architecture is left unchanged.
void BraskProgrammingStrategy::publishTargetParam(const QString& arch, Target::Param param, const QVariant& value)
{
    m_worker_p->updateSharedProbe([arch, param, value](ProbeItem& probe) {
        if (const QSharedPointer<Target> target = probe.targets.value(arch))
            target->setParam(param, value);
    });
}

void BraskProgrammingStrategy::configureJtagChain(QSharedPointer<ProbeItem> probe, QStringList& list)
{
    const InterfaceDesc interface =
        InterfaceDesc::fromString(probe->getParam(ProbeItem::Param::CurrentInterface).toString());
    if (interface.type != InterfaceDesc::JTAG)
        return;
    const QList<Model::JtagTarget> chain = probe->getJtagChain();
    if (chain.isEmpty())
        return;

    const int selected = probe->getCurrJtagTargetIndex();
    QString text;
    // Counts entries of the chain text, not devices, from 0. With TAP lengths 4 and 5 on the first
    // device, the second selected and named cpu, and length 6 on the third, the position reaches 1
    // after the first device, so TARGET_POSITION is 2 and the text is {4}{5}{cpu}{6}.
    int position = -1;
    for (int i = 0; i < chain.size(); ++i) {
        const Model::JtagTarget& device = chain.at(i);
        if (i == selected) {
            if (!fitsBetweenBraces(device.name))
                throw Exception(tr("The JTAG chain device name cannot be passed to OpenOCD: %1").arg(device.name),
                                ErrorCode::InvalidInput);
            text += QLatin1Char('{') + device.name + QLatin1Char('}');
            ++position;
            list << DashC << QStringLiteral("set TARGET_POSITION {%1}").arg(position);
        } else {
            for (const Model::JtagTap& tap : device.taps) {
                text += QStringLiteral("{%1}").arg(tap.irLen);
                ++position;
            }
        }
    }
    list << DashC << QStringLiteral("set JTAG_CHAIN {%1}").arg(text);
}

void BraskProgrammingStrategy::handleOpenOCD_Output(QString const& line)
{
    static const QRegularExpression DetectedMpnExpr(QStringLiteral("^\\*\\* Detected device PN: (.+)\\sSiliconID"));
    // "#0 : main (abc) at 0x10000000, size 0x00200000, buswidth 4" yields 0, main, 0x10000000 and
    // 0x00200000. A bank whose word in parentheses starts with "virtual" does not match and is not
    // collected.
    static const QRegularExpression FlashBankInfoExpr(QStringLiteral(
        "^#(\\d+)\\s:\\s([\\w\\W]+)\\s\\((?!virtual)\\w+\\)\\sat\\s(0x[\\d\\w]+),\\ssize\\s(0x[\\d\\w]+),\\s.+"));
    static const QRegularExpression OperationStatusOK_Expr(QStringLiteral("^vxp status: OK"));
    static const QRegularExpression InvalidConfigExpr(
        QStringLiteral("\\* The detected device does not match the configuration file in use"));
    static const QRegularExpression InvalidConfigExpr1(QStringLiteral("\\* Flash programming will not work"));
    static const QRegularExpression InvalidConfigExpr2(
        QStringLiteral("\\* configuration file, or attach a kit that matches"));

    const QRegularExpressionMatch mpn = DetectedMpnExpr.match(line);
    if (mpn.hasMatch())
        emit m_worker_p->detectedMpn(mpn.captured(1));

    // The part number above is reported in any state, but outside connecting an OK status
    // publishes no banks and sends no request.
    if (m_worker_p->m_state == State::Connecting) {
        const QRegularExpressionMatch bank = FlashBankInfoExpr.match(line);
        if (bank.hasMatch()) {
            collectBankLine(bank, line);
        } else if (OperationStatusOK_Expr.match(line).hasMatch()) {
            // The banks are published before the part-number request goes out and before the base
            // class handles this same status line.
            publishTargetParam(m_probe_p->getCurrentTargetArch(), TParam::FlashBanks,
                               QVariant::fromValue(m_detected_banks));
            m_worker_p->sendCommand(OocdProxyWorker::OocdGetMpnCmd);
        } else if (InvalidConfigExpr.match(line).hasMatch() || InvalidConfigExpr1.match(line).hasMatch() ||
                   InvalidConfigExpr2.match(line).hasMatch()) {
            emit m_worker_p->oocdLogMessage(QStringLiteral("Error: ") + line);
            // The mismatch line is kept from the base handler. Nothing is thrown, so the warning
            // alone does not end the connect.
            return;
        }
    }
    // After this call the strategy may have been dropped (a failed connect):
    // nothing of it is touched afterwards.
    BaseProgrammingStrategy::handleOpenOCD_Output(line);
}

// Relies on the group order of FlashBankInfoExpr: index, name, address, size. When FlashBank
// throws, nothing is appended and the banks gathered so far stay.
void BraskProgrammingStrategy::collectBankLine(const QRegularExpressionMatch& bank, QString const& line)
{
    qDebug() << Tag << "bank_index:" << bank.captured(1) << "bank_name:" << bank.captured(2)
             << "bank_addr:" << bank.captured(3) << "bank_size:" << bank.captured(4);
    try {
        m_detected_banks.append(FlashBank(bank.captured(1), bank.captured(2), bank.captured(3), bank.captured(4)));
    } catch (const Exception& e) {
        // One bank OpenOCD described oddly does not cost the connection.
        qWarning().noquote() << Tag << "flash bank skipped:" << e.message << line;
        emit m_worker_p->oocdLogMessage(tr("Warn : Skipped a flash bank that could not be read: %1")
                                            .arg(line));
    }
}

} // namespace VxpModel
} // namespace Vexmor
