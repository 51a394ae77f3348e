#pragma once

// One Target subclass per device family; TargetFactory picks the class from
// the architecture name. Each constructor fills the family's defaults and
// choices from the device configuration.

#include "model/target.h"

namespace Vexmor {
namespace Model {

class Tolva4_Target : public Target
{
public:
    explicit Tolva4_Target(const QString& archName, QObject* parent = nullptr);
};

class Selka_Target : public Tolva4_Target
{
public:
    explicit Selka_Target(const QString& archName, QObject* parent = nullptr);
};

class Fenwa_Target : public Tolva4_Target
{
public:
    explicit Fenwa_Target(const QString& archName, QObject* parent = nullptr);
};

class Jorun_Target : public Tolva4_Target
{
public:
    explicit Jorun_Target(const QString& archName, QObject* parent = nullptr);
};

class Rudix_Target : public Tolva4_Target
{
public:
    explicit Rudix_Target(const QString& archName, QObject* parent = nullptr);
};

class Tolva6_Target : public Target
{
public:
    explicit Tolva6_Target(const QString& archName, QObject* parent = nullptr);
};

class Tolva64_Target : public Target
{
public:
    explicit Tolva64_Target(const QString& archName, QObject* parent = nullptr);

protected:
    // Derives the flash size limit from the die, when the configuration gives one.
    void initDieFeaturesImpl(const QString& die) override;
};

class Wrenlo_Target : public Target
{
public:
    explicit Wrenlo_Target(const QString& archName, QObject* parent = nullptr);
};

// The Dorvik line: architectures "Pindor" and "Ostrel".
class Dorvik_Target : public Target
{
public:
    explicit Dorvik_Target(const QString& archName, QObject* parent = nullptr);
};

} // namespace Model
} // namespace Vexmor
