#include "hostile_files.h"
#include "fixture_file.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Hostile {

QByteArray junk(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    quint32 x = seed ? seed : 1;
    for (char& byte : bytes) {
        // xorshift32: fixed and cheap, no library state.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = char(x >> 24);
    }
    return bytes;
}

QByteArray binaryStl(quint32 count, const std::vector<Record>& records)
{
    QByteArray bytes(80, ' ');
    bytes.replace(0, 14, "tessaro binary");
    char le[4];
    qToLittleEndian(count, le);
    bytes.append(le, 4);
    for (const Record& record : records) {
        for (float value : record) {
            quint32 bits;
            std::memcpy(&bits, &value, 4);
            qToLittleEndian(bits, le);
            bytes.append(le, 4);
        }
        bytes.append(2, '\0');
    }
    return bytes;
}

QByteArray facetText(const Record& record)
{
    auto numbers = [&record](int first) {
        QByteArray text;
        for (int i = first; i < first + 3; ++i)
            text += ' ' + QByteArray::number(double(record[std::size_t(i)]), 'g', 9);
        return text;
    };
    return "  facet normal" + numbers(0) + "\n    outer loop\n"
           "      vertex" + numbers(3) + "\n      vertex" + numbers(6) + "\n      vertex" + numbers(9) +
           "\n    endloop\n  endfacet\n";
}

QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString file = dir.filePath(name);
    if (!FixtureFile::write(file, bytes))
        qFatal("cannot write %s", qPrintable(file));
    return file;
}

bool writeSparse(const QString& path, const QByteArray& head, qint64 size, const QByteArray& tail)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size() &&
           file.seek(size - tail.size()) && file.write(tail) == tail.size();
}

bool isSparse(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return qint64(info.st_blocks) * 512 < qint64(info.st_size) / 2;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

void addNonRegularRows(const QTemporaryDir& dir)
{
    const QString directory = dir.filePath(QStringLiteral("directory.stl"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.stl"));
    const QString null = dir.filePath(QStringLiteral("null.stl"));
    const QString zero = dir.filePath(QStringLiteral("zero.stl"));
    if (!QDir().mkdir(directory) || !makeFifo(fifo) || !QFile::link(QStringLiteral("/dev/null"), null) ||
        !QFile::link(QStringLiteral("/dev/zero"), zero))
        qFatal("cannot make the special files under %s", qPrintable(dir.path()));

    QTest::newRow("a directory is not read") << directory;
    QTest::newRow("a FIFO without a writer is not waited on") << fifo;
    QTest::newRow("a character device that is empty is not read") << null;
    // Last: a reader that reads it to its end never returns.
    QTest::newRow("a character device without end is not read") << zero;
}

std::function<void()> writerComesAndGoes(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    return [name] {
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    };
}

bool returnsInTime(const std::function<void()>& call, const std::function<void()>& unblock, int seconds,
                   const QByteArray& what)
{
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const auto limit = std::chrono::seconds(seconds);
    if (done.wait_for(limit) == std::future_status::ready) {
        thread.join();
        return true;
    }
    if (unblock)
        unblock();
    if (done.wait_for(limit) != std::future_status::ready)
        qFatal("%s: still inside the call after %d s", what.constData(), 2 * seconds);
    thread.join();
    return false;
}

QByteArray point(double x, double y, double z)
{
    return '(' + QByteArray::number(x, 'g', 17) + ' ' + QByteArray::number(y, 'g', 17) + ' ' +
           QByteArray::number(z, 'g', 17) + ')';
}

qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    // A line reads "MemAvailable:   23456789 kB".
    for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

}  // namespace Hostile
