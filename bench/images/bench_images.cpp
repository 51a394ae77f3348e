// Benchmarks of the image writers, driven as the read-back conversion drives
// them (a dump in 1 MiB chunks, each chunk's text written at once), and of the
// readers' XQIF layout walk over images whose supervisory flash, where the
// walk starts, lies at their end.
//
//   vxp_bench_images generate <dir>          writes the input files into <dir>
//   vxp_bench_images --data=<dir> [benchmark flags]
//
// bench/run-images runs both and sets the writers' figures beside objcopy's
// and the walk's beside wc -l's on the same files.
#include "bench/residentsize.h"
#include "images/hex_writer.h"
#include "images/hexfile.h"
#include "images/srec_writer.h"
#include "images/srecfile.h"
#include "model/vxmodelexception.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Vexmor::VxpModel;

namespace {

constexpr qint64 ChunkSize = 1 << 20;
constexpr qint64 DumpSize = 64 << 20;
constexpr quint32 DumpAddress = 0x10000000;
// The layout images: 115 MiB of main flash just below the supervisory flash,
// whose 64 KiB come last in the file; about 256 MiB of text either way. The
// small ones hold only the last 16 MiB of that main flash, to show that the
// walk's memory does not grow with the image.
constexpr quint32 LayoutMainStart = 0x0ED00000;
constexpr quint32 LayoutMainSize = 0x16000000 - LayoutMainStart;
constexpr quint32 SmallMainSize = 16 << 20;
constexpr quint32 SflashStart = 0x16000000;
constexpr quint32 SflashSize = 0x10000;
// The configuration chain in the last main-flash window.
constexpr quint32 BlockArray = 0x15FF1000;
constexpr quint32 BlockConfig = 0x15FF1100;
constexpr quint32 MemConfigs = 0x15FF1200;
constexpr quint32 MemConfig0 = 0x15FF1300;
constexpr quint32 MemConfig1 = 0x15FF1340;

QString g_dir;

QString dataFile(const char* name)
{
    return g_dir + QLatin1Char('/') + QLatin1String(name);
}

double currentRssMiB()
{
    return residentBytes() / (1 << 20);
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The resident size before any benchmark ran: what the process needs anyway.
double& baselineRssMiB()
{
    static double baseline = currentRssMiB();
    return baseline;
}

void reportMemory(benchmark::State& state)
{
    state.counters["peak_rss_MiB"] = peakRssMiB();
    state.counters["rss_growth_MiB"] = peakRssMiB() - baselineRssMiB();
}

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "vxp_bench_images: %s\n", qPrintable(what));
    std::exit(1);
}

// The read-back conversion: header, then for each chunk add_chunk and the
// chunk's text into a fresh string written at once, then the footer.
void convert(image_writer& writer, const QString& dumpPath, const QString& outPath)
{
    QFile dump(dumpPath);
    // The conversion replaces an existing output file.
    QFile::remove(outPath);
    QFile out(outPath);
    if (!dump.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(QStringLiteral("cannot open %1 or %2").arg(dumpPath, outPath));
    std::string text;
    writer.process_header(text);
    out.write(text.data(), qint64(text.size()));
    quint32 address = DumpAddress;
    for (;;) {
        std::vector<uint8_t> chunk(ChunkSize);
        const qint64 got = dump.read(reinterpret_cast<char*>(chunk.data()), ChunkSize);
        if (got <= 0)
            break;
        chunk.resize(size_t(got));
        writer.add_chunk(std::move(chunk), address);
        std::string records;
        writer.process_next(records);
        out.write(records.data(), qint64(records.size()));
        address += quint32(got);
    }
    text = std::string();
    writer.process_footer(text);
    out.write(text.data(), qint64(text.size()));
}

template <typename Writer>
void writeBenchmark(benchmark::State& state, const char* output)
{
    for (auto _ : state) {
        Writer writer;
        convert(writer, dataFile("dump.bin"), dataFile(output));
    }
    state.SetBytesProcessed(state.iterations() * DumpSize);
    reportMemory(state);
}

template <typename Reader>
void walkBenchmark(benchmark::State& state, const char* image)
{
    const QString path = dataFile(image);
    for (auto _ : state) {
        Reader reader(path, true);
        const auto banks = reader.parseXQIFConfig();
        if (banks.size() != 2) {
            state.SkipWithError("the walk did not find the two banks");
            break;
        }
        benchmark::DoNotOptimize(banks);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    reportMemory(state);
}

void BM_WriteHex(benchmark::State& state)
{
    writeBenchmark<hex_writer>(state, "ours.hex");
}
void BM_WriteSrec(benchmark::State& state)
{
    writeBenchmark<srec_writer>(state, "ours.srec");
}
void BM_WalkHex(benchmark::State& state)
{
    walkBenchmark<ImageParser::HexFile>(state, "layout.hex");
}
void BM_WalkSrec(benchmark::State& state)
{
    walkBenchmark<ImageParser::SrecFile>(state, "layout.srec");
}
void BM_WalkHexSmall(benchmark::State& state)
{
    walkBenchmark<ImageParser::HexFile>(state, "layout-small.hex");
}
void BM_WalkSrecSmall(benchmark::State& state)
{
    walkBenchmark<ImageParser::SrecFile>(state, "layout-small.srec");
}

BENCHMARK(BM_WriteHex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSrec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkHex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkSrec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkHexSmall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkSrecSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void writeRandom(std::mt19937_64& random, char* data, qint64 size)
{
    for (qint64 i = 0; i + 8 <= size; i += 8) {
        const quint64 v = random();
        std::memcpy(data + i, &v, 8);
    }
}

void put32(QByteArray& memory, quint32 start, quint32 address, quint32 value)
{
    qToLittleEndian(value, memory.data() + (address - start));
}

// Writes `memory` at `address` with the writer, in 1 MiB chunks.
void writeChunks(image_writer& writer, const QByteArray& memory, quint32 address, QFile& out)
{
    for (qint64 offset = 0; offset < memory.size(); offset += ChunkSize) {
        const QByteArray part = memory.mid(int(offset), int(ChunkSize));
        writer.add_chunk(std::vector<uint8_t>(part.begin(), part.end()), address + quint32(offset));
        std::string text;
        writer.process_next(text);
        out.write(text.data(), qint64(text.size()));
    }
}

template <typename Writer>
void writeLayout(const QString& path, const QByteArray& mainFlash, quint32 mainStart, const QByteArray& sflash)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(path));
    Writer writer;
    std::string text;
    writer.process_header(text);
    out.write(text.data(), qint64(text.size()));
    writeChunks(writer, mainFlash, mainStart, out);
    writeChunks(writer, sflash, SflashStart, out);
    text.clear();
    writer.process_footer(text);
    out.write(text.data(), qint64(text.size()));
}

template <typename Reader>
void checkLayout(const QString& path)
{
    try {
        Reader reader(path, true);
        if (reader.parseXQIFConfig().size() != 2)
            fail(QStringLiteral("%1: the walk did not find the two banks").arg(path));
    } catch (const Vexmor::Model::Exception& e) {
        fail(QStringLiteral("%1: %2").arg(path, e.message));
    }
}

void generate()
{
    std::mt19937_64 random(20261218);
    QByteArray dump(int(DumpSize), Qt::Uninitialized);
    writeRandom(random, dump.data(), dump.size());
    QFile dumpFile(dataFile("dump.bin"));
    if (!dumpFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || dumpFile.write(dump) != dump.size())
        fail(QStringLiteral("cannot write dump.bin"));
    dumpFile.close();
    dump.clear();

    QByteArray mainFlash(int(LayoutMainSize), Qt::Uninitialized);
    writeRandom(random, mainFlash.data(), mainFlash.size());
    put32(mainFlash, LayoutMainStart, BlockArray, BlockConfig);
    put32(mainFlash, LayoutMainStart, BlockConfig, 2);
    put32(mainFlash, LayoutMainStart, BlockConfig + 4, MemConfigs);
    put32(mainFlash, LayoutMainStart, MemConfigs, MemConfig0);
    put32(mainFlash, LayoutMainStart, MemConfigs + 4, MemConfig1);
    put32(mainFlash, LayoutMainStart, MemConfig0 + 12, 0x60000000);
    put32(mainFlash, LayoutMainStart, MemConfig0 + 16, 0x00800000);
    put32(mainFlash, LayoutMainStart, MemConfig1 + 12, 0x64000000);
    put32(mainFlash, LayoutMainStart, MemConfig1 + 16, 0x02000000);
    QByteArray sflash(int(SflashSize), Qt::Uninitialized);
    writeRandom(random, sflash.data(), sflash.size());
    put32(sflash, SflashStart, 0x16007C0C, BlockArray);

    writeLayout<hex_writer>(dataFile("layout.hex"), mainFlash, LayoutMainStart, sflash);
    writeLayout<srec_writer>(dataFile("layout.srec"), mainFlash, LayoutMainStart, sflash);
    const QByteArray small = mainFlash.right(int(SmallMainSize));
    writeLayout<hex_writer>(dataFile("layout-small.hex"), small, SflashStart - SmallMainSize, sflash);
    writeLayout<srec_writer>(dataFile("layout-small.srec"), small, SflashStart - SmallMainSize, sflash);
    for (const char* name : {"layout.hex", "layout-small.hex"})
        checkLayout<ImageParser::HexFile>(dataFile(name));
    for (const char* name : {"layout.srec", "layout-small.srec"})
        checkLayout<ImageParser::SrecFile>(dataFile(name));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (argc == 3 && std::strcmp(argv[1], "generate") == 0) {
        g_dir = QString::fromLocal8Bit(argv[2]);
        generate();
        return 0;
    }
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--data=", 7) == 0)
            g_dir = QString::fromLocal8Bit(argv[i] + 7);
        else
            args.push_back(argv[i]);
    }
    if (g_dir.isEmpty())
        fail(QStringLiteral("usage: vxp_bench_images generate <dir> | --data=<dir> [benchmark flags]"));
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    // Qt sets up its file access on first use: that belongs to the baseline.
    {
        QFile warmUp(dataFile("dump.bin"));
        char byte = 0;
        if (!warmUp.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || warmUp.read(&byte, 1) != 1)
            fail(QStringLiteral("no input in %1: run generate first").arg(g_dir));
    }
    baselineRssMiB();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
