#pragma once

// The OpenOCD back end as the guide's pictures need it: a scripted session
// with one Tolva 62 device that connects, reports its flash banks and part
// number, and programs any file, with the lines OpenOCD writes meanwhile.
// It answers from the event loop, as the real back end's signals arrive.

#include "backend/ivxpmodelapi.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace GuideShots {

class ShotBackend : public Vexmor::VxpModel::IVxpModelApi
{
    Q_OBJECT

public:
    // The percentage at which a programming run pauses, so that the progress
    // bar can be pictured; finishProgram() completes the run.
    static constexpr uint PausedAtPercent = 60;
    static const QString DevicePartNumber;

    void initialize() override;
    void connectToBackend(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString const& data_file) override;
    void disconnectFromBackend() override;
    void scanJtagChain(QSharedPointer<Vexmor::Model::ProbeItem> probe_p) override;
    void programDevice(QString const& pgm_file, qint64 offset) override;
    void eraseDevice() override;
    void verifyDevice(QString const& pgm_file, qint64 offset,
                      QList<Vexmor::Model::FlashBank> const& flash_banks) override;
    void readDevice(QString const& out_file) override;
    void abort() override;
    void resetDevice() override;
    void getVersion() override;
    void confirmOperation(bool allow) override;

    // Ends the paused programming run with success.
    void finishProgram();
    bool programPaused() const { return m_program_paused; }

private:
    void later(std::function<void()> answer);
    void sayLines(const QStringList& lines);
    void sayPartNumber();
    void refuse(const QString& operation);

    bool m_program_paused = false;
};

} // namespace GuideShots
