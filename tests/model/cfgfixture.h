#pragma once

// Device-configuration fixtures for tests whose executable has a directory of
// its own: the configuration is always read from beside the executable, so a
// test writes "scripts/vxpconfig.cfg" and "vxpdirs.xml" there before loading.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

namespace CfgFixture {

inline QString appFile(const QString& relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
}

inline QString configPath()
{
    return appFile(QStringLiteral("./scripts/vxpconfig.cfg"));
}

inline QString dirsPath()
{
    return appFile(QStringLiteral("./vxpdirs.xml"));
}

inline void removePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    removePath(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Puts a directory where the file belongs, so that it exists but cannot be read.
inline bool makeUnreadable(const QString& path)
{
    removePath(path);
    return QDir().mkpath(path);
}

// Writes the configuration, and vxpdirs.xml when given (removing it otherwise).
inline bool install(const QByteArray& config, const std::optional<QByteArray>& dirs = std::nullopt)
{
    removePath(dirsPath());
    if (dirs && !writeFile(dirsPath(), *dirs))
        return false;
    return writeFile(configPath(), config);
}

inline bool installFrom(const QString& configSource, const QString& dirsSource)
{
    QFile config(configSource);
    QFile dirs(dirsSource);
    if (!config.open(QIODevice::ReadOnly) || !dirs.open(QIODevice::ReadOnly))
        return false;
    return install(config.readAll(), dirs.readAll());
}

// A configuration for the target, probe and settings tests: families with
// and without their optional features, plain probes and kits.
inline QByteArray modelConfig()
{
    return R"JSON({
  "Probes": [
    {"Name": "Tarrik3", "Cfg": "interface/vxp_tarrik3.cfg", "Targets": ["Tolva 4", "Tolva 61/62/63", "Wrenlo"],
     "Features": "E+P+R+V+", "Formats": ["hex", "elf"]},
    {"Name": "KitA", "Cfg": "interface/vxp_tarrik3.cfg", "Targets": ["Tolva 64"], "Features": "E+P+R+V+",
     "Die": "T64A", "Series": "S64"},
    {"Name": "KitA_external", "Cfg": "interface/vxp_tarrik3.cfg", "Targets": ["Tolva 64"], "Features": "E+P+R+V+"},
    {"Name": "KitW", "Cfg": "interface/vxp_tarrik3.cfg", "Targets": ["Wrenlo"], "Features": "E+P+R+V+",
     "Die": "Plain", "Series": "Plain"},
    {"Name": "KitW_external", "Cfg": "interface/vxp_tarrik3.cfg", "Targets": ["Wrenlo"], "Features": "E+P+R+V+",
     "Die": "WDie", "Series": "WS", "ProgrammingMode": ["Fast", "Slow"]},
    {"Name": "KitSelka", "Cfg": "interface/vxp_tarrik3.cfg", "Targets": ["Selka"], "Features": "E+P+R+V+",
     "ProgrammingMode": ["Kit-only"]},
    {"Name": "KitEmpty", "Cfg": "interface/vxp_tarrik3.cfg", "Features": "E+P+R+V+"}
  ],
  "TargetArchs": [
    {"Name": "Tolva 4", "SecurityData": true},
    {"Name": "Selka", "ProgrammingMode": ["Reset", "PowerCycle"]},
    {"Name": "Fenwa"},
    {"Name": "Jorun"},
    {"Name": "Rudix", "ECC_Config": ["ECC Off", "ECC On"], "ProgrammingMode": ["Reset", "PowerCycle"]},
    {"Name": "Wrenlo", "CustomFlashloader": true, "DebugCertificate": true},
    {"Name": "Tolva 61/62/63", "HasExternalMemory": true, "SecurityData": true},
    {"Name": "Tolva 64", "HasExternalMemory": true, "AccessPorts": ["cm0_ap", "cm4_ap", "sys_ap"]},
    {"Name": "Pindor", "HasExternalMemory": true, "ECC_Config": ["ECC On"]},
    {"Name": "Ostrel"}
  ],
  "TargetDies": [
    {"Name": "T64A", "TargetArch": "Tolva 64", "Cfg": "t64a.cfg", "Series": ["S64"], "FlashRestrictionSize": "0x8000"},
    {"Name": "T64B", "TargetArch": "Tolva 64", "Cfg": "t64b.cfg", "Series": ["S64"]}
  ],
  "VxpConfig": {"LogLevel": "debug", "RecoverMode": true}
})JSON";
}

} // namespace CfgFixture
