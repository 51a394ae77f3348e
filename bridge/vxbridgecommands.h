#pragma once

// The window's requests of the probe bridge as command objects. Each holds
// the front and its arguments; execute() makes exactly one request of the
// front, whose answer comes back later as one of the front's signals.

#include "model/ivxcommand.h"

#include <QSharedPointer>
#include <QString>

#include <utility>

namespace Vexmor {
namespace VxBridgeModel {

template <typename T>
class InitLibraryCmd : public Model::VxCommand<T>
{
public:
    explicit InitLibraryCmd(QSharedPointer<T> bridge)
        : Model::VxCommand<T>(std::move(bridge))
    {
    }

    void execute() override { this->model->initVxBridgeLibrary(); }
};

template <typename T>
class StopPowerMonitorCmd : public Model::VxCommand<T>
{
public:
    StopPowerMonitorCmd(QSharedPointer<T> bridge, const QString& device_name, const QString& origin_text)
        : Model::VxCommand<T>(std::move(bridge))
        , device(device_name)
        , origin(origin_text)
    {
    }

    void execute() override { this->model->stopPowerMonitor(device, origin); }

protected:
    QString device;
    QString origin;
};

// Kept in the window's upgrade queue until the user or the upgrade mode lets it run.
template <typename T>
class UpgradeFirmwareCmd : public Model::VxCommand<T>
{
public:
    UpgradeFirmwareCmd(QSharedPointer<T> bridge, const QString& device_name)
        : Model::VxCommand<T>(std::move(bridge))
        , device(device_name)
    {
    }

    void execute() override { this->model->upgradeFirmware(device); }
    QString getDeviceName() const { return device; }

protected:
    QString device;
};

template <typename T>
class TogglePowerCmd : public Model::VxCommand<T>
{
public:
    TogglePowerCmd(QSharedPointer<T> bridge, const QString& device_name, uint voltage)
        : Model::VxCommand<T>(std::move(bridge))
        , device(device_name)
        , voltage_mv(voltage)
    {
    }

    void execute() override { this->model->togglePower(device, voltage_mv); }

protected:
    QString device;
    uint voltage_mv;
};

template <typename T>
class SetVoltageCmd : public Model::VxCommand<T>
{
public:
    SetVoltageCmd(QSharedPointer<T> bridge, const QString& device_name, uint voltage)
        : Model::VxCommand<T>(std::move(bridge))
        , device(device_name)
        , voltage_mv(voltage)
    {
    }

    void execute() override { this->model->setVoltage(device, voltage_mv); }

protected:
    QString device;
    uint voltage_mv;
};

template <typename T>
class StartPowerMonitorCmd : public Model::VxCommand<T>
{
public:
    StartPowerMonitorCmd(QSharedPointer<T> bridge, const QString& device_name)
        : Model::VxCommand<T>(std::move(bridge))
        , device(device_name)
    {
    }

    void execute() override { this->model->startPowerMonitor(device); }

protected:
    QString device;
};

} // namespace VxBridgeModel
} // namespace Vexmor
