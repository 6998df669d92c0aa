// One reader against the hostile files. The program is built once a reader:
// HOSTILE_READER names the header that says what the reader holds and what
// each row leaves in it (the two readers' classes share the name STL).

#include HOSTILE_READER

#include "hostile_files.h"

#include "test_values.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(Reader::Model)

// Files that are not what their ".stl" promises. Each row states the reading
// rules' answer; a load that fails must leave what the reader held as the
// rules say, and no file may make the call block.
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
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const { return Hostile::makeFile(dir, name, bytes); }
    void openAndCheck(const QString& file, bool expected, const Reader::Model& after, int seconds,
                      const std::function<void()>& unblock = {});

    QTemporaryDir dir;
    QString previousFile;
};

void tst_Hostile::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    previousFile = write(QStringLiteral("previous.stl"), Hostile::previousModel());
}

// Reads the previous model, then `file` under a time limit, and checks the
// result and every bit of what the reader holds afterwards.
void tst_Hostile::openAndCheck(const QString& file, bool expected, const Reader::Model& after, int seconds,
                               const std::function<void()>& unblock)
{
    STL reader;
    QVERIFY(reader.OpenFile(previousFile));
    QVERIFY2(TestValues::sameBits(Reader::modelOf(reader), Reader::previous()), Reader::describe(reader).constData());

    bool result = !expected;
    const bool inTime = Hostile::returnsInTime([&] { result = reader.OpenFile(file); }, unblock, seconds,
                                               "OpenFile(" + QFile::encodeName(file) + ")");
    QVERIFY2(inTime, qPrintable(QStringLiteral("OpenFile(%1) blocked for %2 s").arg(file).arg(seconds)));
    QVERIFY2(result == expected, qPrintable(QStringLiteral("OpenFile(%1) returned %2, expected %3; now %4")
                                                .arg(file)
                                                .arg(result)
                                                .arg(expected)
                                                .arg(QString::fromLatin1(Reader::describe(reader)))));
    QVERIFY2(TestValues::sameBits(Reader::modelOf(reader), after),
             ("after " + QFile::encodeName(file) + "\n  expected " + Reader::describe(after) + "\n  actual   " +
              Reader::describe(reader))
                 .constData());
}

void tst_Hostile::hostileFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<Reader::Model>("after");

    for (const Hostile::Row& row : Hostile::rows(dir))
        QTest::newRow(row.name.constData()) << row.file << Reader::result(row.answers) << Reader::after(row.answers);
}

void tst_Hostile::hostileFile()
{
    QFETCH(QString, file);
    QFETCH(bool, expected);
    QFETCH(Reader::Model, after);
    openAndCheck(file, expected, after, 60);
}

void tst_Hostile::sparseFileAbove2GB_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<Reader::Model>("after");

    for (const Hostile::SparseRow& row : Hostile::sparseRows())
        QTest::newRow(row.name.constData()) << row.size << row.head << row.tail << Reader::result(row.answers)
                                            << Reader::after(row.answers);
}

void tst_Hostile::sparseFileAbove2GB()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, expected);
    QFETCH(Reader::Model, after);

    const QString file = path(QStringLiteral("sparse.stl"));
    QVERIFY(Hostile::writeSparse(file, head, size, tail));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));
    openAndCheck(file, expected, after, 120);
    QVERIFY(QFile::remove(file));
}

// Just above 2 GB, 50 x count no longer fits an int. Its answer, a model of
// that many zero facets, is checked in place rather than built as a row.
void tst_Hostile::sparseBinaryAbove2GB()
{
    const quint32 count = quint32(((qint64(1) << 31) - 84) / 50 + 1);
    const qint64 size = 84 + qint64(50) * count;
    const qint64 needed = Reader::memoryForZeroRecords(count);
    if (Hostile::availableMemory() < needed)
        QSKIP(qPrintable(QStringLiteral("needs %1 MB of free memory").arg(needed >> 20)));

    const QString file = path(QStringLiteral("sparse-binary.stl"));
    QVERIFY(Hostile::writeSparse(file, StlWriter::binaryHead(count, "tessaro binary"), size, QByteArray(1, '\0')));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));

    STL reader;
    QVERIFY(reader.OpenFile(previousFile));
    bool result = false;
    QVERIFY(Hostile::returnsInTime([&] { result = reader.OpenFile(file); }, {}, 300, "OpenFile(sparse binary)"));
    const QByteArray fault = Reader::zeroRecordsFault(reader, result, count);
    QVERIFY2(fault.isEmpty(), fault.constData());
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
    openAndCheck(file, false, Reader::after({false, {}, false, {}}), 10, Hostile::writerComesAndGoes(file));
}

// Supplies main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Hostile)
#include "tst_hostile.moc"
