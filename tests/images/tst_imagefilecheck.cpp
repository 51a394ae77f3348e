// The look at a programming file before the window takes it or programs
// from it: the file's type, whether it can be read, and whether its first
// bytes are those its suffix's format starts with, as the readers need them.
#include "imagetestutil.h"

#include "images/imagefilecheck.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ImageTest;
using Vexmor::VxpModel::ImageParser::checkImageFile;
using Vexmor::VxpModel::ImageParser::ImageFileCheck;

// QTest keeps column values in QVariant, so this enum must be a registered metatype before
// addColumn and QFETCH can carry it. The macro specialises a Qt template and therefore has to
// stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ImageFileCheck)

namespace {

// Bounds the wait for a check; never a measure of speed.
const int Deadline = 30000;

// Takes from the calling thread alone the superuser's override of file
// permissions, so that a file without read permission refuses it too.
bool dropPermissionOverride()
{
    // A thread that is not the superuser's is taken to have no override, so nothing is changed and
    // the call counts as a success.
    if (::geteuid() != 0)
        return true;
    // Version 3 of the capability interface splits each set into two 32-bit words, so the kernel
    // reads and writes two data elements; a single one would be overrun. The pid 0 names the
    // calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Both capabilities have to go, since either one alone lets a read pass the permission bits.
    // Their numbers are 1 and 2, so both fall into data[0], as the masks 0x2 and 0x4.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const quint32 bit = 1u << (cap % 32);
        // The kernel decides access by the effective set, so the permitted and inheritable sets
        // stay as capget returned them.
        data[cap / 32].effective &= ~bit;
    }
    // The raw system call changes this one thread. When the worker in checkOffThread ends, the
    // reduced rights end with it, and the test's main thread can still write and delete its files.
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

// Two table-driven tests share one temporary folder. `content` varies name and bytes of plain
// files and calls the check directly; `fileTypes` varies what stands at the path and goes through
// checkOffThread, because opening something like a fifo can block. Rows reuse the same file names,
// so each one prepares its path afresh before the check.
class TstImageFileCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Truncating matters because rows reuse names such as a.hex, and a shorter content would
    // otherwise keep the tail of the last one. The file is closed, and so flushed, on return,
    // before the caller checks it. QVERIFY cannot be used in a function that returns a value,
    // hence qFatal, which ends the whole run.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The check, run on a thread of its own so that a check that waits on
    // the file fails here, named, instead of hanging the test. `plainUser`
    // runs it without the superuser's override of file permissions.
    static bool checkOffThread(const QString& path, bool plainUser, ImageFileCheck* result)
    {
        // Only this flag is read while the worker may still run, so it is the one that must be
        // atomic. `dropped` and `*result` are plain, and are read after join, which orders the
        // accesses.
        std::atomic<bool> done{false};
        bool dropped = true;
        std::thread worker([&] {
            if (plainUser)
                dropped = dropPermissionOverride();
            *result = checkImageFile(path);
            // Set last, so a true flag means that the result has been stored.
            done = true;
        });
        // Waits by polling the flag while events are processed, and comes back as soon as it is
        // true, so a quick check does not cost the full deadline.
        const bool returned = QTest::qWaitFor([&done] { return done.load(); }, Deadline);
        if (!returned) {
            // A reader waiting in the open of a fifo goes on once a writer comes.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        // The worker holds references to locals of this function, and destroying a thread that is
        // still joinable ends the program, so there is no return before this join.
        worker.join();
        if (!returned)
            qWarning("checkImageFile(%s) did not return within %d ms", qPrintable(path), Deadline);
        // A failed drop of rights also gives false: the check would then have run as superuser,
        // and its answer would say nothing about permissions.
        return returned && dropped;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void content_data()
    {
        // Each row is a file name, its bytes and the expected answer. The name counts as much as
        // the bytes, because the suffix picks the format whose start is looked for.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<ImageFileCheck>("expected");
        const QByteArray hex = lines({hexSegment(0x1600), hexData(0, counting(16)), HexEnd});
        const QByteArray srec = lines({srecRecord('0', 0, 2, "HDR"), s3(0x10000000, counting(16)), SrecEnd});
        const QByteArray elf = buildElf32({ElfSegment{0x10000000, 16, counting(16), 0}});
        const auto usable = ImageFileCheck::Usable;
        const auto wrong = ImageFileCheck::WrongContent;

        QTest::newRow("hex") << "a.hex" << hex << usable;
        // `hex` is constant and replace works in place, so the row changes a copy.
        QTest::newRow("hex, lines ended by CRLF") << "a.hex" << QByteArray(hex).replace("\n", "\r\n") << usable;
        QTest::newRow("hex, suffix in capitals") << "A.HEX" << hex << usable;
        QTest::newRow("hex, only the end record") << "a.hex" << HexEnd << usable;
        QTest::newRow("text named .hex") << "a.hex" << QByteArray("hello\n") << wrong;
        QTest::newRow("text named .HEX") << "A.HEX" << QByteArray("hello\n") << wrong;
        QTest::newRow("empty .hex") << "a.hex" << QByteArray() << wrong;
        // The start is taken strictly: a newline, a space or the three bytes of a byte-order mark
        // before the first record each make the file WrongContent, although good records follow.
        QTest::newRow("hex after a blank line") << "a.hex" << "\n" + hex << wrong;
        QTest::newRow("hex after a space") << "a.hex" << " " + hex << wrong;
        QTest::newRow("hex after a byte-order mark") << "a.hex" << "\xEF\xBB\xBF" + hex << wrong;
        QTest::newRow("S-records named .hex") << "a.hex" << srec << wrong;

        QTest::newRow("S-records") << "a.srec" << srec << usable;
        QTest::newRow("S-records starting with S3") << "a.srec" << lines({s3(0x10000000, counting(4))}) << usable;
        QTest::newRow("S-records, suffix in capitals") << "A.SREC" << srec << usable;
        // Lower case turns the leading S into s, which is enough to refuse the file.
        QTest::newRow("S-records in lower case") << "a.srec" << srec.toLower() << wrong;
        // An S alone does not make an S-record. This row has a letter where the record type's
        // digit belongs, and the next one ends before that digit.
        QTest::newRow("an S and a letter") << "a.srec" << QByteArray("SX0600004844521B\n") << wrong;
        QTest::newRow("a lone S") << "a.srec" << QByteArray("S") << wrong;
        QTest::newRow("text named .srec") << "a.srec" << QByteArray("hello\n") << wrong;
        QTest::newRow("hex named .srec") << "a.srec" << hex << wrong;

        QTest::newRow("ELF") << "a.elf" << elf << usable;
        QTest::newRow("ELF, suffix in capitals") << "A.ELF" << elf << usable;
        // Three of the four magic bytes 7F 45 4C 46 remain, so a comparison limited to the bytes
        // present would wrongly match.
        QTest::newRow("the ELF magic cut short") << "a.elf" << elf.left(3) << wrong;
        QTest::newRow("text named .elf") << "a.elf" << QByteArray("hello\n") << wrong;
        QTest::newRow("hex named .elf") << "a.elf" << hex << wrong;
        QTest::newRow("empty .elf") << "a.elf" << QByteArray() << wrong;

        // Raw binary has no signature, so any bytes do, even none at all. The unknown suffix in
        // the last row is likewise not held to any format.
        QTest::newRow("text named .bin: raw") << "a.bin" << QByteArray("hello\n") << usable;
        QTest::newRow("empty .bin") << "a.bin" << QByteArray() << usable;
        QTest::newRow("a suffix of no format") << "a.txt" << QByteArray("hello\n") << usable;
    }

    void content()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(ImageFileCheck, expected);
        QCOMPARE(checkImageFile(write(name, content)), expected);
    }

    void fileTypes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<ImageFileCheck>("expected");
        QTest::newRow("no path") << "" << ImageFileCheck::Missing;
        QTest::newRow("a missing file") << "missing" << ImageFileCheck::Missing;
        QTest::newRow("below a file, as if it were a folder") << "belowFile" << ImageFileCheck::Missing;
        QTest::newRow("a folder named .hex") << "folder" << ImageFileCheck::NotRegular;
        QTest::newRow("a fifo named .hex") << "fifo" << ImageFileCheck::NotRegular;
        QTest::newRow("a device, linked as .hex") << "device" << ImageFileCheck::NotRegular;
        QTest::newRow("a link to a hex file") << "link" << ImageFileCheck::Usable;
        QTest::newRow("a link to a text file") << "linkToText" << ImageFileCheck::WrongContent;
        QTest::newRow("a dangling link") << "dangling" << ImageFileCheck::Missing;
        QTest::newRow("a file without read permission") << "unreadable" << ImageFileCheck::Unreadable;
    }

    void fileTypes()
    {
        QFETCH(QString, what);
        QFETCH(ImageFileCheck, expected);
        QString path;
        // With an empty `what` the path stays a null string, and that is what the check is given.
        if (!what.isEmpty())
            path = m_dir.filePath(what + QStringLiteral(".hex"));
        // Clears what an earlier use of this path left, since mkfifo and link fail on an existing
        // name. Removing a link leaves its target alone. The result is ignored because the path
        // need not exist.
        QFile::remove(path);
        const QString hexFile = write(QStringLiteral("target.hex"), HexEnd + '\n');
        const QString textFile = write(QStringLiteral("target.txt"), "hello\n");
        // The parent in this path is a regular file, so the lookup fails with "not a directory"
        // rather than "no such file"; both have to come out as Missing.
        if (what == QLatin1String("belowFile"))
            path = hexFile + QStringLiteral("/x.hex");
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (what == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (what == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        else if (what == QLatin1String("link"))
            QVERIFY(QFile::link(hexFile, path));
        else if (what == QLatin1String("linkToText"))
            QVERIFY(QFile::link(textFile, path));
        else if (what == QLatin1String("dangling"))
            QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nowhere.hex")), path));
        else if (what == QLatin1String("unreadable"))
            QVERIFY(QFile::copy(hexFile, path) && QFile::setPermissions(path, QFile::WriteOwner));
        // The file under test in the unreadable row is a true copy of the hex file, so if the
        // permission bits were bypassed the answer would be Usable and the comparison would fail.
        ImageFileCheck result = ImageFileCheck::Usable;
        QVERIFY2(checkOffThread(path, what == QLatin1String("unreadable"), &result),
                 "the check returns, and runs as a plain user where it must");
        QCOMPARE(result, expected);
        // QFile::remove at the top does not take away folders, so the folder row is cleared here.
        // isDir follows links, and no row links to a folder, so nothing outside the temporary
        // folder is deleted.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TstImageFileCheck)
#include "tst_imagefilecheck.moc"
