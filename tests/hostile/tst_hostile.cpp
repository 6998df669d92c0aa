// The facet reader against the hostile files.

#include "STLib.h"
#include "hostile_files.h"

#include "test_values.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using Facets = std::vector<STL_Facet>;
// Lets a whole model be a column of a test table. It has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Facets)

namespace {

using TestValues::sameBits;

using Hostile::First;
using Hostile::Previous;

// Goes through the same facetOf that feeds the ASCII writer, so expected models and files come
// from the same numbers. Order is kept, and no records give an empty model.
Facets facetsOf(const std::vector<Hostile::Record>& records)
{
    Facets facets;
    for (const Hostile::Record& record : records)
        facets.push_back(StlWriter::facetOf(record));
    return facets;
}

QByteArray describe(const Facets& facets)
{
    QByteArray text = QByteArray::number(qulonglong(facets.size())) + " facets";
    // Keeps a failure message short for a large model: five facets give "5 facets", three entries
    // and "...". The explicit type is needed because size() and 3 differ in type.
    const std::size_t shown = std::min<std::size_t>(facets.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const STL_Facet& f = facets[i];
        text += "\n    [" + QByteArray::number(qulonglong(i)) + "] n";
        for (const STL_Point& p : {f.Normal, f.Vertex[0], f.Vertex[1], f.Vertex[2]})
            text += ' ' + Hostile::point(p.X, p.Y, p.Z);
    }
    if (facets.size() > shown)
        text += "\n    ...";
    return text;
}

}  // namespace

// Files that are not what their ".stl" promises. Each row states the reading
// rules' answer; a load that fails must leave the model it replaced intact,
// and no file may make the call block.
class tst_Hostile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before everything else and runs no test if it fails, so the others can
    // rely on `dir` and `previousFile`.
    void initTestCase();

    // Qt Test calls a slot ending in _data to fill the table for the slot of the same name, which
    // then runs once per row.
    void hostileFile_data();
    void hostileFile();
    void sparseFileAbove2GB_data();
    void sparseFileAbove2GB();
    // Has no _data slot, so it runs once and makes its own file.
    void sparseBinaryAbove2GB();
    void nonRegularFile_data();
    void nonRegularFile();

private:
    // Only builds the name; write() also creates the file.
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const { return Hostile::makeFile(dir, name, bytes); }
    // The model a row leaves: its own after a true, the previous one after a false.
    Facets after(const Hostile::Answers& answers) const
    {
        return answers.facetsRead ? facetsOf(answers.facets) : previous;
    }
    void openAndCheck(const QString& file, bool expected, const Facets& after, int seconds,
                      const std::function<void()>& unblock = {});

    // Removes itself and all files in it when the test object is destroyed.
    QTemporaryDir dir;
    QString previousFile;
    // Must list the same records in the same order as Hostile::previousModel(), or every row fails
    // at its first comparison.
    const Facets previous = facetsOf({Previous, First});
};

void tst_Hostile::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    previousFile = write(QStringLiteral("previous.stl"), Hostile::previousModel());
}

// Loads the previous model, then `file` under a time limit, and checks the
// result and every bit of the model afterwards.
void tst_Hostile::openAndCheck(const QString& file, bool expected, const Facets& after, int seconds,
                               const std::function<void()>& unblock)
{
    // A fresh model for each row, checked before the hostile file is opened, so a wrong starting
    // state is not blamed on that file.
    STL model;
    QVERIFY(model.OpenFile(previousFile));
    QVERIFY2(sameBits(model.Solid, previous), describe(model.Solid).constData());

    // Starts as the wrong answer, so only a value that OpenFile really returned can pass.
    bool result = !expected;
    const bool inTime = Hostile::returnsInTime([&] { result = model.OpenFile(file); }, unblock, seconds,
                                               "OpenFile(" + QFile::encodeName(file) + ")");
    // A failed check returns from this helper only, and the calling test goes on with its next
    // statement, such as removing its file.
    QVERIFY2(inTime, qPrintable(QStringLiteral("OpenFile(%1) blocked for %2 s").arg(file).arg(seconds)));
    QVERIFY2(result == expected, qPrintable(QStringLiteral("OpenFile(%1) returned %2, expected %3; model now %4")
                                                .arg(file)
                                                .arg(result)
                                                .arg(expected)
                                                .arg(QString::fromLatin1(describe(model.Solid)))));
    // Checked for both outcomes: after a false, `after` is the previous model, so a half-replaced
    // one shows up here.
    QVERIFY2(sameBits(model.Solid, after),
             ("model after " + QFile::encodeName(file) + "\n  expected " + describe(after) + "\n  actual   " +
              describe(model.Solid))
                 .constData());
}

void tst_Hostile::hostileFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<Facets>("after");

    // Values go in by the order of the columns above. The corner answers are left out, as they are
    // vertab's.
    for (const Hostile::Row& row : Hostile::rows(dir))
        QTest::newRow(row.name.constData()) << row.file << row.answers.facetsRead << after(row.answers);
}

void tst_Hostile::hostileFile()
{
    QFETCH(QString, file);
    QFETCH(bool, expected);
    QFETCH(Facets, after);
    openAndCheck(file, expected, after, 60);
}

void tst_Hostile::sparseFileAbove2GB_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<Facets>("after");

    // Nothing is written yet; the row carries what the test needs to make the file.
    for (const Hostile::SparseRow& row : Hostile::sparseRows())
        QTest::newRow(row.name.constData())
            << row.size << row.head << row.tail << row.answers.facetsRead << after(row.answers);
}

void tst_Hostile::sparseFileAbove2GB()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, expected);
    QFETCH(Facets, after);

    // All rows share this name, so only one of these huge files exists at a time.
    const QString file = path(QStringLiteral("sparse.stl"));
    QVERIFY(Hostile::writeSparse(file, head, size, tail));
    // Whether holes take up room is known only once the file is written, so the check follows the
    // write.
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));
    openAndCheck(file, expected, after, 120);
    QVERIFY(QFile::remove(file));
}

// Just above 2 GB, 50 x count no longer fits an int. The model of degenerate
// facets it gives takes 96 bytes a record, so the case needs the memory.
void tst_Hostile::sparseBinaryAbove2GB()
{
    // Rounding down and adding one gives the smallest count whose file passes 2^31 bytes: 42949672
    // records make 84 + 2147483600 = 2147483684 bytes, 36 beyond it.
    const quint32 count = quint32(((qint64(1) << 31) - 84) / 50 + 1);
    const qint64 size = 84 + qint64(50) * count;
    // Three times the finished model. At 96 bytes a facet that is 12369505536 bytes, shown as
    // 11796 MB. Unknown memory reads as 0 and skips the test too.
    const qint64 needed = 3 * qint64(sizeof(STL_Facet)) * count;
    if (Hostile::availableMemory() < needed)
        QSKIP(qPrintable(QStringLiteral("needs %1 MB of free memory").arg(needed >> 20)));

    const QString file = path(QStringLiteral("sparse-binary.stl"));
    // The single zero byte at the end only stretches the file to `size`. The hole reads as zeros,
    // so every record is zero.
    QVERIFY(Hostile::writeSparse(file, StlWriter::binaryHead(count, "tessaro binary"), size, QByteArray(1, '\0')));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));

    STL model;
    QVERIFY(model.OpenFile(previousFile));
    bool result = false;
    // Nothing is there to unblock, so a call that is still running after 2 x 300 s aborts the
    // program.
    QVERIFY(Hostile::returnsInTime([&] { result = model.OpenFile(file); }, {}, 300, "OpenFile(sparse binary)"));
    QVERIFY2(result, qPrintable(QStringLiteral("a binary STL of %1 records above 2 GB was refused").arg(count)));
    QCOMPARE(qulonglong(model.Solid.size()), qulonglong(count));
    const STL_Facet zero = {};
    // Comparing bytes also catches a negative zero, which == would let pass. The message is built
    // only on failure, which matters over 43 million facets.
    for (std::size_t i = 0; i < model.Solid.size(); ++i) {
        if (std::memcmp(&model.Solid[i], &zero, sizeof zero) != 0)
            QFAIL(qPrintable(QStringLiteral("facet %1 of a file of zero bytes is not all zero").arg(i)));
    }
    QVERIFY(QFile::remove(file));
}

// The column has to exist before the shared helper adds its rows.
void tst_Hostile::nonRegularFile_data()
{
    QTest::addColumn<QString>("file");
    Hostile::addNonRegularRows(dir);
}

// Only regular files are read: anything else fails at once, without a wait
// for a writer and without reading an endless device.
void tst_Hostile::nonRegularFile()
{
    QFETCH(QString, file);
    // The short-lived writer can free a reader stuck on the FIFO, and the row then fails normally.
    // It cannot free one reading the endless device: that aborts the program after 2 x 10 s.
    openAndCheck(file, false, previous, 10, Hostile::writerComesAndGoes(file));
}

// Supplies main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Hostile)
#include "tst_hostile.moc"
