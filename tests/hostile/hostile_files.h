#ifndef HOSTILE_FILES_H
#define HOSTILE_FILES_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <vector>

// The files people open by mistake, made the same way for the tests of both
// readers, and a guard that turns a reader stuck in a call into a failed test.
namespace Hostile {

// One binary STL record as float32: the normal, then the three corners.
using Record = std::array<float, 12>;

// The same bytes on every run.
QByteArray junk(int size, quint32 seed);

// An 80-byte header, the little-endian `count` and the given records, whether
// or not they are `count` of them.
QByteArray binaryStl(quint32 count, const std::vector<Record>& records);

// One indented facet of ASCII STL text with the numbers of `record`.
QByteArray facetText(const Record& record);

// Writes `bytes` to `name` under `dir` and returns the path; aborts if it cannot.
QString makeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// `head` at offset 0, `tail` ending at offset `size`, a hole in between.
bool writeSparse(const QString& path, const QByteArray& head, qint64 size, const QByteArray& tail);

// Whether the file takes far less room on disk than its size.
bool isSparse(const QString& path);

bool makeFifo(const QString& path);

// Makes a directory, a FIFO and two character devices named *.stl under `dir`
// and adds one test row each, in a column "file"; the endless device last.
void addNonRegularRows(const QTemporaryDir& dir);

// Opens and closes the writing end of a FIFO, which wakes a reader waiting
// for a writer in open() or read(); does no harm to other files.
std::function<void()> writerComesAndGoes(const QString& path);

// Runs `call` on a thread of its own and returns whether it came back within
// `seconds`. When it did not, `unblock` runs (for a FIFO: open and close its
// writing end) and the call gets as long again; one still stuck after that
// aborts the program with `what`, since a running thread cannot be taken back.
bool returnsInTime(const std::function<void()>& call, const std::function<void()>& unblock, int seconds,
                   const QByteArray& what);

// "(x y z)" with every digit a double holds, for failure messages.
QByteArray point(double x, double y, double z);

// The memory the system can still hand out, from /proc/meminfo; 0 if unknown.
qint64 availableMemory();

}  // namespace Hostile

#endif  // HOSTILE_FILES_H
