#include "STLib.h"
#include "hostile_files.h"

#include "test_values.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using Facets = std::vector<STL_Facet>;
Q_DECLARE_METATYPE(Facets)

namespace {

using TestValues::sameBits;

using Hostile::Record;

// Numbers a float holds exactly and text spells exactly, so a facet reads the
// same from binary and from text.
const Record First = {0, 0, 1, 1.5f, -2, 0.25f, 3, 4, 5, -6, 7.5f, 8};
const Record Second = {0, 1, 0, -1, -2, -3, 10, 20, 30, 0.5f, 0.125f, -0.75f};
const Record Previous = {1, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1};

STL_Facet facet(const Record& r)
{
    STL_Facet f;
    f.Normal = {r[0], r[1], r[2]};
    for (int i = 0; i < 3; ++i)
        f.Vertex[i] = {r[3 + 3 * i], r[4 + 3 * i], r[5 + 3 * i]};
    return f;
}


QByteArray describe(const Facets& facets)
{
    QByteArray text = QByteArray::number(qulonglong(facets.size())) + " facets";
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
    void initTestCase();

    void hostileFile_data();
    void hostileFile();
    void sparseFileAbove2GB_data();
    void sparseFileAbove2GB();
    void sparseBinaryAbove2GB();
    void nonRegularFile_data();
    void nonRegularFile();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const { return Hostile::makeFile(dir, name, bytes); }
    void openAndCheck(const QString& file, bool expected, const Facets& after, int seconds,
                      const std::function<void()>& unblock = {});

    QTemporaryDir dir;
    QString previousFile;
    const Facets previous = {facet(Previous), facet(First)};
};

void tst_Hostile::initTestCase()
{
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    previousFile = write(QStringLiteral("previous.stl"),
                         "solid previous\n" + Hostile::facetText(Previous) + Hostile::facetText(First) + "endsolid\n");
}

// Loads the previous model, then `file` under a time limit, and checks the
// result and every bit of the model afterwards.
void tst_Hostile::openAndCheck(const QString& file, bool expected, const Facets& after, int seconds,
                               const std::function<void()>& unblock)
{
    STL model;
    QVERIFY(model.OpenFile(previousFile));
    QVERIFY2(sameBits(model.Solid, previous), describe(model.Solid).constData());

    bool result = !expected;
    const bool inTime = Hostile::returnsInTime([&] { result = model.OpenFile(file); }, unblock, seconds,
                                               "OpenFile(" + QFile::encodeName(file) + ")");
    QVERIFY2(inTime, qPrintable(QStringLiteral("OpenFile(%1) blocked for %2 s").arg(file).arg(seconds)));
    QVERIFY2(result == expected, qPrintable(QStringLiteral("OpenFile(%1) returned %2, expected %3; model now %4")
                                                .arg(file)
                                                .arg(result)
                                                .arg(expected)
                                                .arg(QString::fromLatin1(describe(model.Solid)))));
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

    const QByteArray binary = Hostile::binaryStl(2, {First, Second});
    const Facets both = {facet(First), facet(Second)};
    // The anchor of the binary rows below: each differs from it in size or count only.
    QTest::newRow("a binary STL whose size matches its count loads its records")
        << write(QStringLiteral("binary.stl"), binary) << true << both;
    // A count byte that is no text makes these binary: damaged ones fail.
    QTest::newRow("a binary STL cut short inside a record fails the load")
        << write(QStringLiteral("cut.stl"), binary.left(binary.size() - 1)) << false << previous;
    QTest::newRow("a binary STL whose count exceeds its records fails the load")
        << write(QStringLiteral("short.stl"), Hostile::binaryStl(3, {First, Second})) << false << previous;
    // Reserving count facets up front would ask for 400 GB.
    QTest::newRow("a count of 2^32-1 fails the load and allocates nothing for it")
        << write(QStringLiteral("count-max.stl"), Hostile::binaryStl(0xffffffffu, {First, Second})) << false
        << previous;
    // 84 + 50 x (2^31 + 2) wraps to 184 in 32 bits, the size of this file.
    QTest::newRow("a count that matches the size only modulo 2^32 fails the load")
        << write(QStringLiteral("count-wrap.stl"), Hostile::binaryStl(0x80000002u, {First, Second})) << false
        << previous;

    const QByteArray noise = Hostile::junk(4096, 7);
    QTest::newRow("random junk is a binary file shorter than its count: the load fails")
        << write(QStringLiteral("junk.stl"), noise) << false << previous;
    QTest::newRow("random junk where a header's numbers belong fails the load")
        << write(QStringLiteral("junk-header.stl"), "  facet normal " + noise) << false << previous;

    const int big = 100 * 1000 * 1000;
    QTest::newRow("one line of 100 MB without keywords is ignored: an empty model")
        << write(QStringLiteral("long-line.stl"), "solid " + QByteArray(big, 'x') + '\n') << true << Facets();
    QByteArray padded = Hostile::facetText(First);
    padded.insert(padded.indexOf("\n    endloop"), QByteArray(big, ' '));
    QTest::newRow("a vertex line padded with 100 MB of blanks still gives its three numbers")
        << write(QStringLiteral("long-blanks.stl"), padded) << true << Facets{facet(First)};
    QByteArray digits = Hostile::facetText(First);
    digits.insert(digits.indexOf(" 3 4 5"), ' ' + QByteArray(big, '7'));
    QTest::newRow("a coordinate of 100 million digits overflows a double and fails the load")
        << write(QStringLiteral("long-number.stl"), digits) << false << previous;

    QByteArray nulHeader = Hostile::facetText(First);
    nulHeader.replace("facet normal ", QByteArray("facet normal \0", 14));
    QTest::newRow("a NUL before a header's numbers ends the line's text and fails the load")
        << write(QStringLiteral("nul-header.stl"), nulHeader) << false << previous;
    QByteArray nulTails = Hostile::facetText(First);
    nulTails.replace("\n", QByteArray("\0 vertex x\0\n", 12));
    QTest::newRow("text after a NUL is no part of its line")
        << write(QStringLiteral("nul-tails.stl"), nulTails) << true << Facets{facet(First)};
    QTest::newRow("a file of NUL bytes only is text without facet lines: an empty model")
        << write(QStringLiteral("nul-only.stl"), QByteArray(4096, '\0')) << true << Facets();

    QByteArray latin1Spaces = Hostile::facetText(First);
    latin1Spaces.replace(' ', '\xa0').replace("\xa0\xa0", "\x85 ");
    // The toolkit's \s takes NEL (85) and NBSP (A0) for blanks, in the indent too.
    QTest::newRow("NEL and NBSP separate tokens as blanks do")
        << write(QStringLiteral("latin1-spaces.stl"), latin1Spaces) << true << Facets{facet(First)};

    QTest::newRow("a model under a non-ASCII path loads")
        << write(QStringLiteral("modèle ñ 模型.stl"), Hostile::facetText(First)) << true << Facets{facet(First)};
    QTest::newRow("a missing file fails") << path(QStringLiteral("missing.stl")) << false << previous;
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

    const QByteArray facetLines = '\n' + Hostile::facetText(First);
    // No header count: 84 bytes would be the only binary size.
    QTest::newRow("a facet after 2 GB of NUL bytes is read at its offset past 2^31")
        << (qint64(1) << 31) + 1000 << QByteArray() << facetLines << true << Facets{facet(First)};
    QTest::newRow("a facet after 4 GB of NUL bytes is read at its offset past 2^32")
        << (qint64(1) << 32) + 1000 << QByteArray() << facetLines << true << Facets{facet(First)};
    // 2^32 + 84 + 50 x 1 bytes: one record, then 4 GB without a facet.
    const QByteArray header = Hostile::binaryStl(1, {Second});
    QTest::newRow("a binary file above 4 GB loads its records and ignores what follows them")
        << (qint64(1) << 32) + header.size() << header << QByteArray("\nendsolid\n") << true
        << Facets{facet(Second)};
}

void tst_Hostile::sparseFileAbove2GB()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, expected);
    QFETCH(Facets, after);

    const QString file = path(QStringLiteral("sparse.stl"));
    QVERIFY(Hostile::writeSparse(file, head, size, tail));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));
    openAndCheck(file, expected, after, 120);
    QVERIFY(QFile::remove(file));
}

// Just above 2 GB, 50 x count no longer fits an int. The model of degenerate
// facets it gives takes 96 bytes a record, so the case needs the memory.
void tst_Hostile::sparseBinaryAbove2GB()
{
    const quint32 count = quint32(((qint64(1) << 31) - 84) / 50 + 1);
    const qint64 size = 84 + qint64(50) * count;
    const qint64 needed = 3 * qint64(sizeof(STL_Facet)) * count;
    if (Hostile::availableMemory() < needed)
        QSKIP(qPrintable(QStringLiteral("needs %1 MB of free memory").arg(needed >> 20)));

    const QString file = path(QStringLiteral("sparse-binary.stl"));
    QVERIFY(Hostile::writeSparse(file, Hostile::binaryStl(count, {}), size, QByteArray(1, '\0')));
    if (!Hostile::isSparse(file))
        QSKIP(qPrintable(QStringLiteral("the file system under %1 stores holes as data").arg(dir.path())));

    STL model;
    QVERIFY(model.OpenFile(previousFile));
    bool result = false;
    QVERIFY(Hostile::returnsInTime([&] { result = model.OpenFile(file); }, {}, 300, "OpenFile(sparse binary)"));
    QVERIFY2(result, qPrintable(QStringLiteral("a binary STL of %1 records above 2 GB was refused").arg(count)));
    QCOMPARE(qulonglong(model.Solid.size()), qulonglong(count));
    const STL_Facet zero = {};
    for (std::size_t i = 0; i < model.Solid.size(); ++i) {
        if (std::memcmp(&model.Solid[i], &zero, sizeof zero) != 0)
            QFAIL(qPrintable(QStringLiteral("facet %1 of a file of zero bytes is not all zero").arg(i)));
    }
    QVERIFY(QFile::remove(file));
}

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
    openAndCheck(file, false, previous, 10, Hostile::writerComesAndGoes(file));
}

QTEST_GUILESS_MAIN(tst_Hostile)
#include "tst_hostile.moc"
