// The vertab module against the hostile files.

#include "hostile_files.h"
#include "vertab.h"

#include "test_values.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// The three columns side by side: entry i of each is one vertex line.
using Columns = std::vector<Hostile::Corner>;
Q_DECLARE_METATYPE(Columns)

namespace {

using TestValues::sameBits;

// The columns of the previous model, which every row starts from.
Columns previousColumns()
{
    Columns columns = Hostile::corners(Hostile::Previous);
    const Columns first = Hostile::corners(Hostile::First);
    columns.insert(columns.end(), first.begin(), first.end());
    return columns;
}

Columns columnsOf(const STL& reader)
{
    Columns rows;
    const std::size_t n = std::max({reader.tabx.size(), reader.taby.size(), reader.tabz.size()});
    // A missing entry shows as NaN so that unequal lengths never compare equal.
    auto at = [](const std::vector<double>& column, std::size_t i) {
        return i < column.size() ? column[i] : std::numeric_limits<double>::quiet_NaN();
    };
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({at(reader.tabx, i), at(reader.taby, i), at(reader.tabz, i)});
    return rows;
}


QByteArray describe(const Columns& rows)
{
    QByteArray text = QByteArray::number(qulonglong(rows.size())) + " rows";
    for (const auto& row : rows)
        text += ' ' + Hostile::point(row[0], row[1], row[2]);
    return text;
}

QByteArray describe(const STL& reader)
{
    return "tabx/taby/tabz of " + QByteArray::number(qulonglong(reader.tabx.size())) + '/' +
           QByteArray::number(qulonglong(reader.taby.size())) + '/' +
           QByteArray::number(qulonglong(reader.tabz.size())) + ": " + describe(columnsOf(reader));
}

}  // namespace

// The vertex-column reader given files that are not what their ".stl"
// promises. It has no binary rule: binary bytes are text to it. Its columns
// only grow, and only by whole vertex lines.
class tst_HostileVertab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void hostileFile_data();
    void hostileFile();
    void sparseFileAbove2GB_data();
    void sparseFileAbove2GB();
    void nonRegularFile_data();
    void nonRegularFile();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const { return Hostile::makeFile(dir, name, bytes); }
    void openAndCheck(const QString& file, bool expected, const Columns& appended, int seconds,
                      const std::function<void()>& unblock = {});

    QTemporaryDir dir;
    QString previousFile;
};

void tst_HostileVertab::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    previousFile = write(QStringLiteral("previous.stl"), Hostile::previousModel());
}

// Reads the previous file, then `file` under a time limit, and checks the
// result and every value of the columns afterwards.
void tst_HostileVertab::openAndCheck(const QString& file, bool expected, const Columns& appended, int seconds,
                                     const std::function<void()>& unblock)
{
    STL reader;
    QVERIFY(reader.OpenFile(previousFile));
    Columns after = previousColumns();
    QVERIFY2(sameBits(columnsOf(reader), after), describe(reader).constData());
    after.insert(after.end(), appended.begin(), appended.end());

    bool result = !expected;
    const bool inTime = Hostile::returnsInTime([&] { result = reader.OpenFile(file); }, unblock, seconds,
                                               "OpenFile(" + QFile::encodeName(file) + ")");
    QVERIFY2(inTime, qPrintable(QStringLiteral("OpenFile(%1) blocked for %2 s").arg(file).arg(seconds)));
    QVERIFY2(result == expected, qPrintable(QStringLiteral("OpenFile(%1) returned %2, expected %3; columns now %4")
                                                .arg(file)
                                                .arg(result)
                                                .arg(expected)
                                                .arg(QString::fromLatin1(describe(reader)))));
    QVERIFY2(sameBits(columnsOf(reader), after), ("columns after " + QFile::encodeName(file) + "\n  expected " +
                                                  describe(after) + "\n  actual   " + describe(reader))
                                                     .constData());
}

void tst_HostileVertab::hostileFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<Columns>("appended");

    for (const Hostile::Row& row : Hostile::rows(dir))
        QTest::newRow(row.name.constData()) << row.file << row.answers.cornersRead << row.answers.corners;
}

void tst_HostileVertab::hostileFile()
{
    QFETCH(QString, file);
    QFETCH(bool, expected);
    QFETCH(Columns, appended);
    openAndCheck(file, expected, appended, 60);
}

void tst_HostileVertab::sparseFileAbove2GB_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<Columns>("appended");

    for (const Hostile::SparseRow& row : Hostile::sparseRows())
        QTest::newRow(row.name.constData())
            << row.size << row.head << row.tail << row.answers.cornersRead << row.answers.corners;
}

void tst_HostileVertab::sparseFileAbove2GB()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, expected);
    QFETCH(Columns, appended);

    const QString file = path(QStringLiteral("sparse.stl"));
    QVERIFY(Hostile::writeSparse(file, head, size, tail));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));
    openAndCheck(file, expected, appended, 120);
    QVERIFY(QFile::remove(file));
}

void tst_HostileVertab::nonRegularFile_data()
{
    QTest::addColumn<QString>("file");
    Hostile::addNonRegularRows(dir);
}

// Only regular files are read: anything else fails at once, without a wait
// for a writer and without reading an endless device.
void tst_HostileVertab::nonRegularFile()
{
    QFETCH(QString, file);
    openAndCheck(file, false, Columns(), 10, Hostile::writerComesAndGoes(file));
}

QTEST_GUILESS_MAIN(tst_HostileVertab)
#include "tst_hostile_vertab.moc"
