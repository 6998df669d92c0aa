// The hostile files, with each reader's answer, and a guard against hangs.
#ifndef HOSTILE_FILES_H
#define HOSTILE_FILES_H

#include "stl_writer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <vector>

// The files people open by mistake, made the same way for the tests of both
// readers, and a guard that turns a reader stuck in a call into a failed test.
namespace Hostile {

using StlWriter::Record;
using Corner = std::array<double, 3>;

// Numbers a float holds exactly and text spells exactly, so a facet reads the
// same from binary and from text.
const Record First = {{0, 0, 1, 1.5f, -2, 0.25f, 3, 4, 5, -6, 7.5f, 8}};
const Record Second = {{0, 1, 0, -1, -2, -3, 10, 20, 30, 0.5f, 0.125f, -0.75f}};
const Record Previous = {{1, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1}};

// The three corners of a record, as vertex lines give them.
std::vector<Corner> corners(const Record& record);

// The model each reader reads before every row: Previous, then First.
QByteArray previousModel();

// What each reader makes of a file: the facet reader's result and its model
// after a true (after a false it keeps the previous one), vertab's result and
// the corners it appends to its columns either way.
struct Answers {
    bool facetsRead;
    std::vector<Record> facets;
    bool cornersRead;
    std::vector<Corner> corners;
};

struct Row {
    QByteArray name;
    QString file;
    Answers answers;
};

// Writes the files under `dir`; the missing file last.
std::vector<Row> rows(const QTemporaryDir& dir);

// A file with a hole: `head` at offset 0, `tail` ending at `size`.
struct SparseRow {
    QByteArray name;
    qint64 size;
    QByteArray head;
    QByteArray tail;
    Answers answers;
};

std::vector<SparseRow> sparseRows();

// The same bytes on every run.
QByteArray junk(int size, quint32 seed);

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
