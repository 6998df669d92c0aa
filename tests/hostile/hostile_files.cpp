// The hostile files and the guard against a reader that hangs.

#include "hostile_files.h"
#include "fixture_file.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Hostile {

// The state starts nonzero and xorshift never takes a nonzero state to zero, so the stream cannot
// die out. Nothing but `size` and `seed` enters it, which is why a row's expected answer can be
// written down beside the bytes.
QByteArray junk(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    // Zero would stay zero through every shift and xor, so a seed of 0 is replaced by 1.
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

// Skips the first three of the twelve numbers and widens the rest to double. `First` gives (1.5 -2
// 0.25), (3 4 5) and (-6 7.5 8).
std::vector<Corner> corners(const Record& r)
{
    const auto& n = r.numbers;
    return {{n[3], n[4], n[5]}, {n[6], n[7], n[8]}, {n[9], n[10], n[11]}};
}

// The order, Previous before First, is what the tests build their expected starting state from, so
// change both together.
QByteArray previousModel()
{
    return StlWriter::ascii({StlWriter::facetOf(Previous), StlWriter::facetOf(First)}, "previous");
}

// Most files are written while the list is built, and all of them stay in `dir` at once. A row
// holds only a path, so `dir` must outlive the rows and each file needs a name of its own.
std::vector<Row> rows(const QTemporaryDir& dir)
{
    // Names are decoded as UTF-8 because one row below has a name outside ASCII.
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        return makeFile(dir, QString::fromUtf8(name), bytes);
    };
    const auto text = [](const Record& record) { return StlWriter::facetText(StlWriter::facetOf(record)); };
    const std::vector<Corner> none;
    std::vector<Row> out;

    // To vertab, binary bytes are text without vertex lines.
    const QByteArray binary = StlWriter::binary(std::vector<Record>{First, Second}, "tessaro binary");
    // Always writes two records, 84 + 2 x 50 = 184 bytes, whatever `count` claims. Only the header
    // can then disagree with the size.
    const auto binaryOf = [](quint32 count) {
        return StlWriter::binaryHead(count, "tessaro binary") + StlWriter::binaryRecords({First, Second});
    };
    // The anchor of the binary rows below: each differs from it in size or count only.
    out.push_back({"a binary STL whose size matches its count gives its records",
                   write("binary.stl", binary), {true, {First, Second}, true, none}});
    // A count byte that is no text makes these binary: damaged ones fail.
    out.push_back({"a binary STL cut short inside a record is refused",
                   write("cut.stl", binary.left(binary.size() - 1)), {false, {}, true, none}});
    // A count of 3 calls for 84 + 150 = 234 bytes, and the file has 184.
    out.push_back({"a binary STL whose count exceeds its records is refused",
                   write("short.stl", binaryOf(3)), {false, {}, true, none}});
    // Reserving count facets up front would ask for 400 GB.
    out.push_back({"a count of 2^32-1 is refused, and nothing allocated for it",
                   write("count-max.stl", binaryOf(0xffffffffu)), {false, {}, true, none}});
    // 84 + 50 x (2^31 + 2) wraps to 184 in 32 bits, the size of this file.
    out.push_back({"a count that matches the size only modulo 2^32 is refused",
                   write("count-wrap.stl", binaryOf(0x80000002u)), {false, {}, true, none}});

    // The three junk rows share these bytes, and their answers hold for this size and seed. With
    // another seed they must be checked again.
    const QByteArray noise = junk(4096, 7);
    out.push_back({"random junk: a binary file shorter than its count, and text without keywords",
                   write("junk.stl", noise), {false, {}, true, none}});
    // Only the facet reader refuses this one: a header line is no vertex line, so vertab returns
    // true with no corners.
    out.push_back({"random junk where a header's numbers belong is refused",
                   write("junk-header.stl", "  facet normal " + noise), {false, {}, true, none}});
    out.push_back({"random junk where a vertex line's numbers belong is refused",
                   write("junk-vertex.stl", "  vertex " + noise), {false, {}, false, none}});

    // Fits an int. The three rows that use it put about 300 MB under `dir`.
    const int big = 100 * 1000 * 1000;
    out.push_back({"one line of 100 MB without keywords is ignored",
                   write("long-line.stl", "solid " + QByteArray(big, 'x') + '\n'), {true, {}, true, none}});
    // The blanks go in front of the line feed before "endloop", so they trail the last vertex
    // line. The search text has to match the writer's layout, indent included.
    QByteArray padded = text(First);
    padded.insert(padded.indexOf("\n    endloop"), QByteArray(big, ' '));
    out.push_back({"a vertex line padded with 100 MB of blanks still gives its three numbers",
                   write("long-blanks.stl", padded), {true, {First}, true, corners(First)}});
    // The second vertex line becomes "vertex 777...7 3 4 5", so the long number is its first. A
    // double ends near 1.8e308, far below a number of 100 million digits.
    QByteArray digits = text(First);
    digits.insert(digits.indexOf(" 3 4 5"), ' ' + QByteArray(big, '7'));
    // Vertab keeps the first corner; the second's first number overflows.
    out.push_back({"a coordinate of 100 million digits overflows a double and is refused",
                   write("long-number.stl", digits), {false, {}, false, {corners(First)[0]}}});

    // The length 14 counts the NUL, 13 characters before it. Without a length the literal would
    // end at the NUL and the replacement would change nothing.
    QByteArray nulHeader = text(First);
    nulHeader.replace("facet normal ", QByteArray("facet normal \0", 14));
    out.push_back({"a NUL before a header's numbers ends the line's text",
                   write("nul-header.stl", nulHeader), {false, {}, true, corners(First)}});
    // Every vertex line is changed, the first included, so vertab fails before it has a corner to
    // append.
    QByteArray nulVertex = text(First);
    nulVertex.replace("vertex ", QByteArray("vertex \0", 8));
    out.push_back({"a NUL before a vertex line's numbers ends the line's text",
                   write("nul-vertex.stl", nulVertex), {false, {}, false, none}});
    // Each line gets a tail that would be a vertex line with a bad number if it were read. Both
    // readers must still give the undamaged answer.
    QByteArray nulTails = text(First);
    nulTails.replace("\n", QByteArray("\0 vertex x\0\n", 12));
    out.push_back({"text after a NUL is no part of its line",
                   write("nul-tails.stl", nulTails), {true, {First}, true, corners(First)}});
    out.push_back({"a file of NUL bytes only is text without keywords",
                   write("nul-only.stl", QByteArray(4096, '\0')), {true, {}, true, none}});
    QByteArray crOnly = StlWriter::ascii({StlWriter::facetOf(First)}, "cr");
    crOnly.replace('\n', '\r');
    // Only a line feed ends a line: the whole file is one line, a facet left
    // open to the facet reader, a vertex line whose token 2 is the solid's name to vertab.
    out.push_back({"carriage returns alone do not end lines", write("cr-only.stl", crOnly), {false, {}, false, none}});

    // The second replacement works on pairs: an indent of four blanks ends up as 85 20 85 20,
    // while a single blank between tokens stays A0.
    QByteArray latin1Spaces = text(First);
    latin1Spaces.replace(' ', '\xa0').replace("\xa0\xa0", "\x85 ");
    // The toolkit's \s takes NEL (85) and NBSP (A0) for blanks, in the indent too.
    out.push_back({"NEL and NBSP separate tokens as blanks do",
                   write("latin1-spaces.stl", latin1Spaces), {true, {First}, true, corners(First)}});

    out.push_back({"a model under a non-ASCII path is read",
                   write("modèle ñ 模型.stl", text(First)), {true, {First}, true, corners(First)}});
    out.push_back({"a missing file is refused", dir.filePath(QStringLiteral("missing.stl")), {false, {}, false, none}});
    return out;
}

// Only describes the files. The caller makes each one with writeSparse when its row runs, so they
// need not exist side by side.
std::vector<SparseRow> sparseRows()
{
    // The line feed in front ends the line made of NUL bytes. Without it the facet's first line
    // would be text after a NUL, which belongs to no line.
    const QByteArray facetLines = '\n' + StlWriter::facetText(StlWriter::facetOf(First));
    // 2^32 + 84 + 50 x 1 bytes: one record, then 4 GB without a facet.
    const QByteArray record = StlWriter::binary(std::vector<Record>{Second}, "tessaro binary");
    // No header count: 84 bytes would be the only binary size.
    return {{"a facet after 2 GB of NUL bytes is read at its offset past 2^31", (qint64(1) << 31) + 1000, {},
             facetLines, {true, {First}, true, corners(First)}},
            {"a facet after 4 GB of NUL bytes is read at its offset past 2^32", (qint64(1) << 32) + 1000, {},
             facetLines, {true, {First}, true, corners(First)}},
            {"a binary file above 4 GB gives its records and ignores what follows them",
             (qint64(1) << 32) + record.size(), record, "\nendsolid\n", {true, {Second}, true, {}}}};
}

QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString file = dir.filePath(name);
    // Going on would hand a test the path of a missing or partial file, and its failure would look
    // like the reader's.
    if (!FixtureFile::write(file, bytes))
        qFatal("cannot write %s", qPrintable(file));
    return file;
}

// `tail` must not be empty, because seeking alone does not make a file longer: the last write is
// what brings it to `size`. `head` and `tail` together must fit into `size`.
bool writeSparse(const QString& path, const QByteArray& head, qint64 size, const QByteArray& tail)
{
    // Truncate drops what an earlier row left under the same name, which would otherwise show
    // through the hole. The file is closed on return, before anyone measures it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size() &&
           file.seek(size - tail.size()) && file.write(tail) == tail.size();
}

bool isSparse(const QString& path)
{
    // A file that cannot be examined counts as not sparse, so the tests skip it.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // st_blocks counts units of 512 bytes. A 2 GB file with 8 of them takes 4096 bytes, far below
    // the half allowed here.
    return qint64(info.st_blocks) * 512 < qint64(info.st_size) / 2;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

void addNonRegularRows(const QTemporaryDir& dir)
{
    // None of these four can be made over an existing name, so this runs once per directory. The
    // devices are reached through symbolic links, which lets them carry an ".stl" name.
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
    // Encoded and captured by value, since the returned function may run after `path` is gone.
    const QByteArray name = QFile::encodeName(path);
    return [name] {
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting for
        // one, so the rescue cannot hang itself.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    };
}

bool returnsInTime(const std::function<void()>& call, const std::function<void()>& unblock, int seconds,
                   const QByteArray& what)
{
    std::packaged_task<void()> task(call);
    // The future has to be taken before the task is moved into the thread.
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const auto limit = std::chrono::seconds(seconds);
    if (done.wait_for(limit) == std::future_status::ready) {
        // A thread that is still joinable when destroyed ends the program, so both ways out join
        // first. It also means `call` may refer to the caller's locals: this function never
        // returns while it runs.
        thread.join();
        return true;
    }
    // An empty `unblock` is allowed, and calling one would throw.
    if (unblock)
        unblock();
    // The second wait starts afresh, hence 2 x `seconds` in the message. A call that ends only now
    // still gives false.
    if (done.wait_for(limit) != std::future_status::ready)
        qFatal("%s: still inside the call after %d s", what.constData(), 2 * seconds);
    thread.join();
    return false;
}

// 17 significant digits tell any two doubles apart: 0.1 is shown as 0.10000000000000001.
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
        // The prefix is 13 characters long. The sample line gives 23456789 x 1024 = 24019751936
        // bytes, and a value that is no number gives 0, the same as unknown.
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

}  // namespace Hostile
