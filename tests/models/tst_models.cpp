// Whole models, read by the facet reader and by the plain one.

#include "STLib.h"
#include "facet_numbers.h"
#include "fixture_file.h"
#include "oracle.h"
#include "reading_splits.h"
#include "stl_writer.h"
#include "STLTesting.h"
#include "test_values.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using TestValues::sameBits;

using Facets = std::vector<STL_Facet>;
using TestValues::shown;

// The model a failed load must leave in place, bit for bit.
Facets sentinel()
{
    // The twelve values all differ, so a number moved or overwritten by a failed load shows.
    const STL_Facet facet = FacetNumbers::facetOf({0.25, -0.5, 0.75, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Two facets, so that a load which clears or appends before it fails changes the size as well.
    return {facet, facet};
}


QByteArray outcome(bool ok, std::size_t facets)
{
    // The cast picks one overload of number(), which has none for size_t itself.
    return (ok ? "true, " : "false, ") + QByteArray::number(qulonglong(facets)) + " facets";
}

// Empty when both loads agree on the answer and on every bit of the model;
// otherwise what differs.
QByteArray difference(bool expectedOk, const Facets& expected, bool ok, const Facets& actual)
{
    // Bits are compared, not values: 0.0 and -0.0 count as different, and a NaN matches itself,
    // which == would deny.
    if (ok == expectedOk && sameBits(actual, expected))
        return {};
    QByteArray text =
        "expected " + outcome(expectedOk, expected.size()) + ", actual " + outcome(ok, actual.size());
    // Stops at the shorter model. When one is the beginning of the other, no facet differs and the
    // counts above tell the difference.
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(STL_Facet)) != 0) {
            text += "\n   first different facet " + QByteArray::number(qulonglong(i))
                    + "\n   expected " + FacetNumbers::shown(expected[i])
                    + "\n   actual   " + FacetNumbers::shown(actual[i]);
            break;
        }
    }
    return text;
}

// Reads `bytes` with the oracle, with the fast reader under every split, and
// through OpenFile on a file; empty when all agree, otherwise which did not
// and how. Every read starts from the sentinel, so a failed one must keep it.
QByteArray disagreement(const QString& path, const QByteArray& bytes, bool* oracleOk = nullptr,
                        Facets* oracleFacets = nullptr)
{
    if (!FixtureFile::write(path, bytes))
        return "cannot write " + path.toUtf8();
    // The reference starts from the sentinel as well, so after a failed load the expected model is
    // the sentinel and the same comparison serves success and failure.
    Facets expected = sentinel();
    const bool expectedOk = Oracle::OpenFile(path, &expected);
    // Filled in before any comparison, so the caller has the oracle's answer even when a reader
    // disagrees with it.
    if (oracleOk)
        *oracleOk = expectedOk;
    if (oracleFacets)
        *oracleFacets = expected;

    // The result may not depend on how many threads share the text or where a block ends, be it
    // inside a line or a number. The first split that disagrees ends the search and is named in
    // the message.
    for (const ReadingSplit& split : ReadingSplits) {
        Facets actual = sentinel();
        const bool ok = STLTesting::readBytes(bytes, split.threads, split.blockBytes, &actual);
        const QByteArray text = difference(expectedOk, expected, ok, actual);
        if (!text.isEmpty())
            return QByteArray::number(split.threads) + " threads, blocks of "
                   + QByteArray::number(qulonglong(split.blockBytes)) + " bytes: " + text
                   + "\n   input " + shown(bytes);
    }
    // The same bytes once more by the way the program takes, from the file and with its own choice
    // of threads and block size.
    STL model;
    model.Solid = sentinel();
    const bool ok = model.OpenFile(path);
    const QByteArray text = difference(expectedOk, expected, ok, model.Solid);
    if (!text.isEmpty())
        return "OpenFile: " + text + "\n   input " + shown(bytes);
    return {};
}

// ASCII STL text written in the ways files differ: indentation, separators,
// line ends, letter case, number spellings; with `quirks`, also the odd lines
// the reading rules give a meaning to.
class ModelWriter {
public:
    // The seed decides the whole sequence of models, so a failing one comes back when the test is
    // run again.
    explicit ModelWriter(quint32 seed)
        : rng(seed)
    {
    }

    QByteArray model(int facets, bool quirks)
    {
        // The line end and the letter case are drawn once for each model and hold for all its
        // lines. word() reads caseStyle, so it must be set before the first keyword is written.
        end = chance(50) ? "\n" : "\r\n";
        caseStyle = int(rng() % 3);
        QByteArray out = word("solid") + " part" + end;
        for (int i = 0; i < facets; ++i) {
            // Without a header line, a facet keeps the normal before it.
            if (!quirks || !chance(8))
                out += indent() + word("facet") + space() + word("normal") + numbers() + end;
            out += indent() + word("outer loop") + end;
            // A fourth corner is one of the odd cases; what it does to the facet is for the oracle
            // to say.
            const int corners = quirks && chance(5) ? 4 : 3;
            // The stray fourth number after a corner's three appears without quirks too, in about
            // 3 of 100 corner lines.
            for (int c = 0; c < corners; ++c)
                out += indent() + word("vertex") + numbers() + (chance(3) ? " 9" : "") + end;
            // A second normal in the middle of a facet, after its corners and before its loop
            // ends.
            if (quirks && chance(4))
                out += indent() + word("facet normal") + numbers() + end;
            out += indent() + word("endloop") + end;
            out += indent() + word("endfacet") + end;
            // An endfacet with no facet open.
            if (quirks && chance(4))
                out += indent() + word("endfacet") + end;
            if (quirks && chance(4))
                out += end;
        }
        // About one model in five ends without a line end, so the last line has to be recognised
        // by the end of the data.
        out += word("endsolid") + " part";
        if (chance(80))
            out += end;
        return out;
    }

    // Lets a test draw from the writer's own generator. Each draw moves the sequence on, so it
    // also changes the models written afterwards.
    quint32 next() { return rng(); }

private:
    // True in `percent` of 100 draws. Behind `quirks &&` it draws nothing when quirks are off, so
    // the two kinds of model use the generator differently.
    bool chance(int percent) { return int(rng() % 100) < percent; }

    QByteArray word(QByteArray text)
    {
        for (char& c : text) {
            // Style 0 leaves the text in lower case, 1 raises every letter, and 2 decides letter
            // by letter, as in "fAcEt".
            const bool upper = caseStyle == 1 || (caseStyle == 2 && chance(50));
            if (upper && c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        }
        return text;
    }

    QByteArray indent()
    {
        // None of the styles is empty, so the lines inside a solid start with at least one blank
        // or tab.
        static const char* const styles[] = {" ", "  ", "\t", " \t ", "      "};
        return styles[rng() % 5];
    }

    QByteArray space()
    {
        // The single blank stands twice, which makes it the choice in 2 of 5 draws.
        static const char* const styles[] = {" ", " ", "\t", "  ", " \t"};
        return styles[rng() % 5];
    }

    QByteArray number()
    {
        std::uniform_real_distribution<double> spread(-1000.0, 1000.0);
        double value = spread(rng);
        // Cases 4 and 5 fall to the default and keep the value, so a third of the numbers are
        // plain ones between -1000 and 1000.
        switch (rng() % 6) {
        case 0:
            value = std::round(value);
            break;
        case 1:
            // Up to about 1e-27: in the 'f' format, with at most 17 decimals, nothing but zeros is
            // left of it, while the exponent formats keep its digits.
            value *= 1e-30;
            break;
        case 2:
            // Up to about 1e33, which the 'f' format writes out as a run of more than 30 digits.
            value *= 1e30;
            break;
        case 3:
            value = chance(50) ? 0.0 : -0.0;
            break;
        default:
            break;
        }
        static const char formats[] = {'e', 'E', 'g', 'f'};
        // The precision runs from 0 to 17: digits after the point for 'e', 'E' and 'f',
        // significant digits for 'g'.
        QByteArray text = QByteArray::number(value, formats[rng() % 4], int(rng() % 18));
        if (value >= 0 && chance(10))
            text.prepend('+');
        return text;
    }

    // Each number brings its own separator in front, so the result can follow a keyword directly.
    QByteArray numbers() { return space() + number() + space() + number() + space() + number(); }

    // The generator's sequence is fixed by the standard, but the real distribution and the order
    // in which operands draw are not: another compiler or library may write other models for the
    // same seed.
    std::mt19937 rng;
    QByteArray end;
    int caseStyle = 0;
};

// One random change of the kind damaged or odd files show.
void mutate(QByteArray* bytes, std::mt19937* rng)
{
    // Holds a NUL as its first entry, so its length has to come from sizeof and not from a string
    // function.
    static const char specials[] = {'\0', '\x85', '\xa0', '\v', '\f', '\r', '\n', '\t', ' ',
                                    '-',  '+',    '.',    'e',  'E',  '0',  '9',  'x'};
    static const char* const words[] = {
        "facet",    "normal",          "vertex",        "endfacet", "facet normal",
        "ENDFACET", " vertex 1 2 3\n", "\x85",          "\xa0\xa0", "inf",
        "nan",      "1e999",           "\n  endfacet\n"};
    // A random position below size + extra. at(0) is an existing byte; at(1) may also be the end,
    // where an insert appends. The size is read at each call.
    auto at = [&](int extra) { return int((*rng)() % uint(bytes->size() + extra)); };
    auto special = [&] { return specials[(*rng)() % sizeof specials]; };
    // An empty text would make at(0) divide by zero. An earlier change can leave one, by
    // truncating at 0 or removing the last bytes.
    if (bytes->isEmpty()) {
        bytes->append(special());
        return;
    }
    switch ((*rng)() % 9) {
    case 0:
        (*bytes)[at(0)] = char((*rng)() % 256);
        break;
    case 1:
        (*bytes)[at(0)] = special();
        break;
    case 2:
        // A run of one to three copies of the same byte.
        bytes->insert(at(1), QByteArray(int(1 + (*rng)() % 3), special()));
        break;
    case 3:
        // The new length is below the old, so at least one byte goes, and all of them may.
        bytes->truncate(at(0));
        break;
    case 4: {
        // Letter case, over a stretch that may cover a keyword.
        const int from = at(0);
        // Eight bytes at most, cut off at the end of the text. Bit 0x20 is what separates the two
        // cases of an ASCII letter: 'f' is 0x66 and 'F' is 0x46.
        for (int i = from; i < std::min(bytes->size(), from + 8); ++i) {
            const char c = (*bytes)[i];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                (*bytes)[i] = char(c ^ 0x20);
        }
        break;
    }
    case 5:
        // Changes every line end at once; a file with "\r\n" gets "\r\r", which leaves no '\n' at
        // all.
        bytes->replace('\n', '\r');
        break;
    case 6:
        bytes->insert(at(1), words[(*rng)() % (sizeof words / sizeof *words)]);
        break;
    case 7: {
        // A line removed or repeated.
        QList<QByteArray> lines = bytes->split('\n');
        // split() gives at least one line, even without a '\n', so the remainder is defined.
        const int line = int((*rng)() % uint(lines.size()));
        if ((*rng)() % 2)
            lines.removeAt(line);
        else
            lines.insert(line, lines.at(line));
        *bytes = lines.join('\n');
        break;
    }
    case 8:
        // One to four bytes; a count that reaches past the end removes what is there.
        bytes->remove(at(0), int(1 + (*rng)() % 4));
        break;
    }
}

// A binary file of random float bit patterns (NaNs, infinities and
// subnormals among them) with the facets it must give.
QByteArray binaryFile(quint32 count, quint32 seed, const QByteArray& header, Facets* facets)
{
    std::mt19937 rng(seed);
    QByteArray bytes = StlWriter::binaryHead(count, header, '\0');
    // Emptied first, so a caller may pass the same vector again for another file.
    facets->clear();
    for (quint32 i = 0; i < count; ++i) {
        StlWriter::Record record;
        FacetNumbers::Numbers values;
        for (std::size_t n = 0; n < values.size(); ++n) {
            const quint32 bits = rng();
            // The random bits become the float by a copy of bytes, since converting the integer
            // would give ordinary whole numbers. The expected value is then the same float widened
            // to double.
            std::memcpy(&record.numbers[n], &bits, sizeof bits);
            values[n] = double(record.numbers[n]);
        }
        // The attribute goes into the file but not into the expected facets, so a reader that took
        // it for part of the numbers would be found out.
        record.attribute = quint16(rng() % 65536);
        bytes += StlWriter::binaryRecord(record);
        facets->push_back(FacetNumbers::facetOf(values));
    }
    return bytes;
}

// Text padded to exactly the size of a binary file, with the matching count
// at offset 80, inside the first line after a NUL that ends its text.
QByteArray textOfBinarySize(const QByteArray& body)
{
    // Rounds the body and the line end before it up to whole records of 50 bytes. A body of 120
    // gives (120 + 1 + 49) / 50 = 3, so a file of 84 + 150 = 234 bytes, of which 85 + 120 = 205
    // are used and 29 are padding.
    const quint32 count = quint32((body.size() + 1 + 49) / 50);
    QByteArray bytes =
        QByteArray("solid padded").leftJustified(80, ' ') + StlWriter::littleEndian(count) + "\n" + body;
    // Only pads, as the rounding above leaves the text no longer than this size.
    return bytes.leftJustified(int(84 + 50 * count), ' ');
}

const QByteArray oneFacet = StlWriter::facetText({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}});

}  // namespace

class tst_Models : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void generatedModelsMatchOracle();
    void mutatedModelsMatchOracle();
    void fileOverOneBlockMatchesOracle();

    void binaryDecodesEveryBit();
    void binaryOrText_data();
    void binaryOrText();

    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    void checkRow(const QByteArray& bytes, bool ok, int facets);

    QTemporaryDir dir;
};

void tst_Models::initTestCase()
{
    // Qt Test runs this function first and skips the tests if it fails, so they need not check the
    // directory themselves.
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
}

// Every reader agrees with the oracle on the row's bytes, and the oracle
// gives the row's answer and, when it loads, the row's number of facets: the
// row's own expectation keeps the oracle honest too.
void tst_Models::checkRow(const QByteArray& bytes, bool ok, int facets)
{
    bool oracleOk = false;
    Facets oracleFacets;
    const QByteArray text = disagreement(path("row.stl"), bytes, &oracleOk, &oracleFacets);
    QVERIFY2(text.isEmpty(), text.constData());
    const QByteArray wanted = "expected " + outcome(ok, std::size_t(facets)) + ", got "
                              + outcome(oracleOk, oracleFacets.size()) + " for " + shown(bytes);
    // The number of facets is compared for a successful load alone. After a failed one the model
    // is still the sentinel, with 2 facets, while such rows say 0.
    QVERIFY2(oracleOk == ok && (!ok || int(oracleFacets.size()) == facets), wanted.constData());
}

void tst_Models::generatedModelsMatchOracle()
{
    // From a solid with no facet to a text long enough to be cut into many blocks.
    const int sizes[] = {0, 1, 2, 7, 40, 300, 2500};
    for (quint32 seed = 1; seed <= 3; ++seed) {
        ModelWriter writer(seed);
        for (const int facets : sizes) {
            for (const bool quirks : {false, true}) {
                const QByteArray model = writer.model(facets, quirks);
                QByteArray text = disagreement(path("model.stl"), model);
                QVERIFY2(text.isEmpty(), text.constData());
                // Cut short: usually inside a facet, sometimes between two.
                for (int cut = 0; cut < 3 && !model.isEmpty(); ++cut) {
                    // The length is between 0 and one less than the whole, so the part may be
                    // empty and is never the full model.
                    const QByteArray part = model.left(int(writer.next() % uint(model.size())));
                    text = disagreement(path("model.stl"), part);
                    QVERIFY2(text.isEmpty(), text.constData());
                }
            }
        }
    }
}

void tst_Models::mutatedModelsMatchOracle()
{
    constexpr int Cases = 3000;
    std::mt19937 rng(20240607);
    ModelWriter writer(99);
    for (int i = 0; i < Cases; ++i) {
        // One to five facets keep the text short, so that a random change often lands on something
        // the reader must decide about.
        QByteArray bytes = writer.model(int(1 + rng() % 5), rng() % 2);
        // One to three changes on top of each other; a later one works on what the earlier ones
        // left.
        for (int changes = int(1 + rng() % 3); changes > 0; --changes)
            mutate(&bytes, &rng);
        const QByteArray text = disagreement(path("mutated.stl"), bytes);
        // Both generators start from fixed seeds and run on from case to case, so the number
        // identifies a case only when all those before it are run too.
        QVERIFY2(text.isEmpty(), ("case " + QByteArray::number(i) + ": " + text).constData());
    }
}

// The default block size and one thread per core, as the program reads.
void tst_Models::fileOverOneBlockMatchesOracle()
{
    ModelWriter writer(7);
    const QByteArray model = writer.model(12000, true);
    // Guards the test's purpose: should the writer's texts become shorter, this fails instead of
    // letting a file of one block pass.
    QVERIFY2(model.size() > 2 * (1 << 20), "the model must span several default blocks");
    const QByteArray text = disagreement(path("big.stl"), model);
    QVERIFY2(text.isEmpty(), text.constData());
}

// More facets than one decoding task takes, so that several threads decode.
void tst_Models::binaryDecodesEveryBit()
{
    Facets expected;
    // 70000 records of 50 bytes after a head of 84 make 3500084 bytes.
    const QByteArray bytes = binaryFile(70000, 3, "binary model", &expected);
    bool oracleOk = false;
    Facets oracleFacets;
    const QByteArray text = disagreement(path("binary.stl"), bytes, &oracleOk, &oracleFacets);
    QVERIFY2(text.isEmpty(), text.constData());
    // The other readers have just been found equal to the oracle, so comparing the oracle with the
    // numbers written into the file covers them all.
    const QByteArray decoded = difference(true, expected, oracleOk, oracleFacets);
    QVERIFY2(decoded.isEmpty(), decoded.constData());
}

void tst_Models::binaryOrText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("facets");

    // binaryFile() needs somewhere to put its facets; the rows here use the counts alone.
    Facets facets;
    // Six records, 84 + 300 = 384 bytes, the base that several rows extend or cut.
    const QByteArray binary = binaryFile(6, 11, "", &facets);
    QTest::newRow("a binary file whose header begins with solid is binary")
        << binaryFile(3, 12, "solid exported by a CAD program", &facets) << true << 3;
    QTest::newRow("a binary file without facets loads an empty model")
        << binaryFile(0, 13, "", &facets) << true << 0;
    // The count bytes of these are no text, so they are binary whatever
    // their size: one shorter than its records is damaged, not empty.
    QTest::newRow("bytes after the last record are ignored")
        << binary + "trailing bytes" << true << 6;
    QTest::newRow("a binary file cut short by one byte fails the load")
        << binary.left(binary.size() - 1) << false << 0;
    // Half of the sixth record is missing; the five whole ones before it must not be loaded on
    // their own.
    QTest::newRow("a binary file cut inside a record fails the load")
        << binary.left(binary.size() - 25) << false << 0;
    // Ends exactly between two records: five are whole, but the count still says six.
    QTest::newRow("a count larger than the records fails the load")
        << binary.left(binary.size() - 50) << false << 0;
    // The size must be computed in 64 bits. 84 + 50 * (2^32 - 1) is 214748364834, but in 32 bits
    // it wraps round to 34, which an 84-byte file would satisfy.
    QTest::newRow("a count of 2^32-1 in an 84-byte file fails the load")
        << binary.left(80) + StlWriter::littleEndian(0xffffffffu) << false << 0;
    // 234 bytes cut to 204. The word at the start must not turn the damaged file into a text
    // without facets, which would load as an empty model.
    const QByteArray solidHeaded = binaryFile(3, 14, "solid exported by a CAD program", &facets);
    QTest::newRow("a binary file whose header begins with solid cut short fails the load")
        << solidHeaded.left(solidHeaded.size() - 30) << false << 0;
    // One byte short of a full header and count, so there is no count to read.
    QTest::newRow("a header alone, shorter than a binary file, follows the text rules")
        << binary.left(83) << true << 0;
    // Text in the count bytes: the text rules answer, whatever the size.
    QTest::newRow("a long ASCII solid without facets is an empty model")
        << "solid " + QByteArray(300, 'n') + "\nendsolid\n" << true << 0;
    // "solid " and 74 letters fill bytes 0 to 79, which puts "abcd" exactly where a binary file
    // has its count.
    QTest::newRow("text whose bytes 80 to 83 are letters is text")
        << "solid " + QByteArray(74, 'n') + "abcd\n" + oneFacet + "endsolid\n" << true << 1;
    QTest::newRow("text of a binary file's size that gives facets is text")
        << textOfBinarySize("solid t\n" + oneFacet + oneFacet + "endsolid t\n") << true << 2;
    // Read as binary, these give as many facets as the size says.
    const QByteArray badNumber =
        textOfBinarySize(oneFacet + QByteArray(oneFacet).replace("vertex 1 0 0", "vertex one 0 0"));
    // The second facet ends after one corner.
    const QByteArray closedEarly =
        textOfBinarySize(oneFacet + " facet normal 0 0 1\n vertex 1 2 3\n endfacet\n");
    // The body has 19 bytes, so the count is (19 + 1 + 49) / 50 = 1 and the file has 134 bytes:
    // read as binary, it gives one facet.
    const QByteArray noFacets = textOfBinarySize("solid t\nendsolid t\n");
    QTest::newRow("text of a binary file's size with a bad number is binary")
        << badNumber << true << (badNumber.size() - 84) / 50;
    QTest::newRow("text of a binary file's size that breaks the table is binary")
        << closedEarly << true << (closedEarly.size() - 84) / 50;
    QTest::newRow("text of a binary file's size without facets is binary")
        << noFacets << true << (noFacets.size() - 84) / 50;
}

void tst_Models::binaryOrText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, facets);
    // A failed check in checkRow() returns from that function alone, not from here, so nothing may
    // follow this call that relies on it having passed.
    checkRow(bytes, ok, facets);
}

void tst_Models::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");

    QTest::newRow("a directory named like a model is refused") << "directory" << false;
    QTest::newRow("a FIFO is refused without waiting for a writer") << "fifo" << false;
    QTest::newRow("a character device is refused") << "device" << false;
    QTest::newRow("a missing file is refused") << "missing" << false;
    QTest::newRow("an empty name is refused") << "empty name" << false;
    QTest::newRow("a symbolic link to a model is read") << "link" << true;
    QTest::newRow("a name with non-ASCII characters is read") << "non-ASCII" << true;
}

void tst_Models::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(bool, ok);

    // The kind also names the file, so the rows do not meet in the shared directory. "missing" has
    // no branch below: its name is left without a file.
    QString name = path(kind + ".stl");
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkpath(name));
    } else if (kind == "fifo") {
        // Nobody opens the other end, so a plain blocking open for reading would wait here for
        // ever.
        QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
    } else if (kind == "device") {
        // A link to the device, so the check has to look at what the name leads to. Reading this
        // device has no end.
        QVERIFY(QFile::link("/dev/zero", name));
    } else if (kind == "empty name") {
        name.clear();
    } else if (kind == "link") {
        QVERIFY(FixtureFile::write(path("target.stl"), oneFacet));
        QVERIFY(QFile::link(path("target.stl"), name));
    } else if (kind == "non-ASCII") {
        // The name holds an accented letter, blanks and a currency sign, so it must survive the
        // conversion to the file system's encoding.
        name = path(QString::fromUtf8("modèle ü €.stl"));
        QVERIFY(FixtureFile::write(name, oneFacet));
    }

    STL model;
    // Two facets beforehand, while the files that load hold one: a load that appended to the model
    // would be noticed too.
    model.Solid = sentinel();
    QCOMPARE(model.OpenFile(name), ok);
    if (ok)
        QCOMPARE(model.Solid.size(), std::size_t(1));
    else
        QVERIFY2(sameBits(model.Solid, sentinel()),
                 "a refused file must leave the model as it was");
}

QTEST_GUILESS_MAIN(tst_Models)
#include "tst_models.moc"
