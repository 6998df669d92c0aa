#include "hostile_files.h"
#include "vertab.h"

#include "test_values.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// The three columns side by side: entry i of each is one vertex line.
using Columns = std::vector<std::array<double, 3>>;
Q_DECLARE_METATYPE(Columns)

namespace {

using TestValues::sameBits;

using Hostile::Record;

const Record First = {0, 0, 1, 1.5f, -2, 0.25f, 3, 4, 5, -6, 7.5f, 8};
const Record Previous = {1, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1};

Columns corners(const Record& r)
{
    return {{r[3], r[4], r[5]}, {r[6], r[7], r[8]}, {r[9], r[10], r[11]}};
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
    previousFile =
        write(QStringLiteral("previous.stl"), "solid previous\n" + Hostile::facetText(Previous) + "endsolid\n");
}

// Reads the previous file, then `file` under a time limit, and checks the
// result and every value of the columns afterwards.
void tst_HostileVertab::openAndCheck(const QString& file, bool expected, const Columns& appended, int seconds,
                                     const std::function<void()>& unblock)
{
    STL reader;
    QVERIFY(reader.OpenFile(previousFile));
    Columns after = corners(Previous);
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

    QTest::newRow("a binary STL is text without vertex lines")
        << write(QStringLiteral("binary.stl"), Hostile::binaryStl(1, {First})) << true << Columns();
    const QByteArray noise = Hostile::junk(4096, 7);
    QTest::newRow("random junk without keywords appends nothing")
        << write(QStringLiteral("junk.stl"), noise) << true << Columns();
    QTest::newRow("random junk where a vertex line's numbers belong fails the call")
        << write(QStringLiteral("junk-vertex.stl"), "  vertex " + noise) << false << Columns();

    const int big = 100 * 1000 * 1000;
    QTest::newRow("one line of 100 MB without keywords is ignored")
        << write(QStringLiteral("long-line.stl"), "solid " + QByteArray(big, 'x') + '\n') << true << Columns();
    QByteArray padded = Hostile::facetText(First);
    padded.insert(padded.indexOf("\n    endloop"), QByteArray(big, ' '));
    QTest::newRow("a vertex line padded with 100 MB of blanks still gives its three numbers")
        << write(QStringLiteral("long-blanks.stl"), padded) << true << corners(First);
    QByteArray digits = Hostile::facetText(First);
    digits.insert(digits.indexOf(" 3 4 5"), ' ' + QByteArray(big, '7'));
    // The first corner is in; the second's first number overflows.
    QTest::newRow("a coordinate of 100 million digits overflows a double and fails the call")
        << write(QStringLiteral("long-number.stl"), digits) << false << Columns{corners(First)[0]};

    QByteArray nulVertex = Hostile::facetText(First);
    nulVertex.replace("vertex ", QByteArray("vertex \0", 8));
    QTest::newRow("a NUL before a vertex line's numbers ends its text and fails the call")
        << write(QStringLiteral("nul-vertex.stl"), nulVertex) << false << Columns();
    QByteArray nulTails = Hostile::facetText(First);
    nulTails.replace("\n", QByteArray("\0 vertex x\0\n", 12));
    QTest::newRow("text after a NUL is no part of its line")
        << write(QStringLiteral("nul-tails.stl"), nulTails) << true << corners(First);
    QTest::newRow("a file of NUL bytes only appends nothing")
        << write(QStringLiteral("nul-only.stl"), QByteArray(4096, '\0')) << true << Columns();
    QByteArray crOnly = "solid cr\n" + Hostile::facetText(First) + "endsolid cr\n";
    crOnly.replace('\n', '\r');
    // Only a line feed ends a line: the whole file is one vertex line whose
    // token 2 is the solid's name.
    QTest::newRow("CR-only line ends make one line whose numbers are words")
        << write(QStringLiteral("cr-only.stl"), crOnly) << false << Columns();

    QByteArray latin1Spaces = Hostile::facetText(First);
    latin1Spaces.replace(' ', '\xa0').replace("\xa0\xa0", "\x85 ");
    // The toolkit's \s takes NEL (85) and NBSP (A0) for blanks, in the indent too.
    QTest::newRow("NEL and NBSP separate tokens as blanks do")
        << write(QStringLiteral("latin1-spaces.stl"), latin1Spaces) << true << corners(First);

    QTest::newRow("a model under a non-ASCII path is read")
        << write(QStringLiteral("modèle ñ 模型.stl"), Hostile::facetText(First)) << true << corners(First);
    QTest::newRow("a missing file fails") << path(QStringLiteral("missing.stl")) << false << Columns();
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

    QTest::newRow("vertex lines after 2 GB of NUL bytes are read at their offset past 2^31")
        << (qint64(1) << 31) + 1000;
    QTest::newRow("vertex lines after 4 GB of NUL bytes are read at their offset past 2^32")
        << (qint64(1) << 32) + 1000;
}

void tst_HostileVertab::sparseFileAbove2GB()
{
    QFETCH(qint64, size);

    const QString file = path(QStringLiteral("sparse.stl"));
    QVERIFY(Hostile::writeSparse(file, QByteArray(), size, '\n' + Hostile::facetText(First)));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));
    openAndCheck(file, true, corners(First), 120);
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
