// tessaro --info run as a build script runs it: no display, JSON that a
// parser takes, one "name: value" a line, the exit statuses.

#include "file_names.h"
#include "models.h"

#include "fixture_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

namespace {

// The keys of one JSON entry. json() sorts a copy and compares it for equality, so a key missing
// from the output fails there just as an extra one does: a field added to the output has to be
// added here too. The order here does not matter.
const QStringList Keys = {
    "file", "loaded", "error", "format", "solids", "facets", "bbox_min", "bbox_max", "size", "area", "volume",
    "centre", "vertices", "edges", "open_edges", "nonmanifold_edges", "shells", "closed", "consistent",
    "degenerate_facets", "zero_normals", "flipped_normals", "duplicate_facets", "read_ms"};

// What came of one run. The status stays -1, with both outputs empty, when the program did not
// start, crashed or ran out of time, so a comparison with an expected exit status fails.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The lowest core this process may run on, for taskset. Where the process is confined to cores 4
// to 7 it gives 4, as pinning to a core outside the permitted set would fail. If the set cannot be
// read, it falls back to 0.
int firstCore()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                return cpu;
    return 0;
}

QJsonArray point(double x, double y, double z)
{
    return QJsonArray{x, y, z};
}

// What Python's os.fsencode makes of a name under a UTF-8 locale: a lone
// surrogate U+DC80..U+DCFF is the byte of its low half, the rest UTF-8.
QByteArray fsencode(const QString& name)
{
    QByteArray bytes;
    for (int i = 0; i < name.size(); ++i) {
        const ushort unit = name[i].unicode();
        // Half of a surrogate range stands for raw bytes 0x80 to 0xFF. Taking off 0xDC00, not
        // 0xDC80, keeps the byte's high bit: U+DCE9 gives 0xE9.
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += char(unit - 0xDC00);
        } else if (name[i].isHighSurrogate() && i + 1 < name.size()) {
            // Both halves must be converted together, as one half alone has no UTF-8 form: D83D
            // DE00 gives the four bytes f0 9f 98 80. The extra step of the index then passes over
            // the low half.
            bytes += name.mid(i, 2).toUtf8();
            ++i;
        } else {
            bytes += QString(name[i]).toUtf8();
        }
    }
    return bytes;
}

}  // namespace

// Slots run in the order they are declared, each _data slot feeding rows to the test of its name.
// The tests reach the program through run() and look at nothing but its exit status and its two
// outputs.
class tst_InfoCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void json_data();
    void json();
    void human();
    void textValues_data();
    void textValues();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
    void statuses_data();
    void statuses();
    void memoryForTheLoadButNotTheTopology();

private:
    // The program in the fixture folder, with no display at all; `limitKiB`
    // bounds its address space, `locale` is its LC_ALL.
    Run run(const QStringList& arguments, qint64 limitKiB = 0, const QString& locale = QString());

    // Shared by all the tests and the working directory of the runs, so files are named without a
    // path and the output gives back names such as "cube.stl".
    QTemporaryDir dir;
};

void tst_InfoCli::initTestCase()
{
    // Names of any bytes go to the program and to the files as they are.
    FileNames::keepUndecodableBytes();
    QVERIFY(dir.isValid());
    std::vector<STL_Facet> open = Models::cube();
    // Takes away the facet with corners 3, 4 and 7 of the cube. Its three edges are left with one
    // facet each, which is where the 3 open edges expected in json() come from.
    open.pop_back();
    // Coordinates that take all 17 digits to come back.
    const std::vector<STL_Facet> thin = {{{{0.1, 0.2, 0.3}, {1.0 / 3, 0.2, 0.3}, {0.1, 2.0 / 3, 0.3}}, {0, 0, 1}}};
    QVERIFY(FixtureFile::write(dir.filePath("cube.stl"), Models::ascii(Models::cube(), "cube")));
    QVERIFY(FixtureFile::write(dir.filePath("open.stl"), Models::ascii(open)));
    QVERIFY(FixtureFile::write(dir.filePath("thin.stl"), Models::ascii(thin)));
    // The leading dash makes the name look like an option, for the tests with and without "--".
    // Raised by 5, the cube has its centre at 5.5 in z, so its figures cannot be mistaken for
    // those of cube.stl.
    QVERIFY(FixtureFile::write(dir.filePath("-binary.stl"), Models::binary(Models::cube({0, 0, 5}))));
}

// Waits for the program to end and collects its outputs. A limit of 0 means none, and a null
// locale leaves LC_ALL as the tests' own environment has it.
Run tst_InfoCli::run(const QStringList& arguments, qint64 limitKiB, const QString& locale)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!locale.isNull())
        environment.insert(QStringLiteral("LC_ALL"), locale);
    // QT_QPA_PLATFORM goes along with the display's variables, so that a platform chosen for the
    // test run cannot stand in for a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    // Threads' heaps of their own would each take 64 MB of address space
    // whatever they hold, and every thread's blocks and stack count too: on
    // one core with one heap the limit bounds the memory the model uses.
    if (limitKiB > 0)
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    // The shell sets the limit on itself and then becomes the program through exec, which keeps
    // the limit and makes the exit status the program's own. The word after the script is its
    // "$0", here the program, and the rest are "$@", so names with spaces or quotes pass unsplit.
    // With && a limit that cannot be set stops the run.
    if (limitKiB > 0)
        program.start(QStringLiteral("taskset"),
                      QStringList{"-c", QString::number(firstCore()), "sh", "-c",
                                  "ulimit -v " + QString::number(limitKiB) + " && exec \"$0\" \"$@\"", TESSARO_PROGRAM} +
                          arguments);
    else
        program.start(QStringLiteral(TESSARO_PROGRAM), arguments);
    Run result;
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return result;
    result.status = program.exitCode();
    result.out = program.readAllStandardOutput();
    result.err = program.readAllStandardError();
    return result;
}

void tst_InfoCli::json_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("in C.UTF-8") << "C.UTF-8";
    // JSON's numbers have a point, whatever the user's locale writes.
    QTest::newRow("in a locale with a decimal comma") << "de_DE.UTF-8";
}

// Every entry has exactly the documented keys; a closed model has a volume,
// an open one null; numbers come back to the very doubles.
void tst_InfoCli::json()
{
    QFETCH(QString, locale);
    // After "--" a dashed name is a file. Without it the same name is refused with status 2, as a
    // row of statuses_data() expects.
    const Run r = run({"--info", "--json", "cube.stl", "open.stl", "thin.stl", "--", "-binary.stl"}, 0, locale);
    QCOMPARE(r.status, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QVERIFY(document.isArray());
    const QJsonArray entries = document.array();
    QCOMPARE(entries.size(), 4);
    for (const QJsonValue& entry : entries) {
        QStringList keys = entry.toObject().keys();
        QStringList expected = Keys;
        keys.sort();
        expected.sort();
        QCOMPARE(keys, expected);
    }

    const QJsonObject cube = entries[0].toObject();
    QCOMPARE(cube["file"].toString(), QStringLiteral("cube.stl"));
    QCOMPARE(cube["loaded"].toBool(), true);
    QVERIFY(cube["error"].isNull());
    QCOMPARE(cube["format"].toString(), QStringLiteral("ascii"));
    QCOMPARE(cube["solids"].toArray(), QJsonArray{"cube"});
    QCOMPARE(cube["facets"].toDouble(), 12.0);
    QCOMPARE(cube["bbox_min"].toArray(), point(0, 0, 0));
    QCOMPARE(cube["bbox_max"].toArray(), point(1, 1, 1));
    QCOMPARE(cube["size"].toArray(), point(1, 1, 1));
    QCOMPARE(cube["area"].toDouble(), 6.0);
    QCOMPARE(cube["volume"].toDouble(), 1.0);
    QCOMPARE(cube["centre"].toArray(), point(0.5, 0.5, 0.5));
    QCOMPARE(cube["vertices"].toDouble(), 8.0);
    // 12 facets have 36 sides, and in a closed cube two facets share each edge: 18. The 8 vertices
    // likewise count shared corners once.
    QCOMPARE(cube["edges"].toDouble(), 18.0);
    QCOMPARE(cube["open_edges"].toDouble(), 0.0);
    QCOMPARE(cube["nonmanifold_edges"].toDouble(), 0.0);
    QCOMPARE(cube["shells"].toDouble(), 1.0);
    QCOMPARE(cube["closed"].toBool(), true);
    QCOMPARE(cube["consistent"].toBool(), true);
    // A missing or null value reads as 0 by default, which would pass for the expected count. With
    // -1 as the default it fails.
    for (const char* zero : {"degenerate_facets", "zero_normals", "flipped_normals", "duplicate_facets"})
        QCOMPARE(cube[zero].toDouble(-1), 0.0);
    QVERIFY(cube["read_ms"].toDouble(-1) >= 0);

    const QJsonObject open = entries[1].toObject();
    // The default is the opposite of what is expected, so a null cannot pass for false.
    QCOMPARE(open["closed"].toBool(true), false);
    QCOMPARE(open["open_edges"].toDouble(), 3.0);
    for (const char* none : {"volume", "centre", "consistent"})
        QVERIFY2(open[none].isNull(), none);

    const QJsonObject thin = entries[2].toObject();
    // Arrays compare their numbers exactly, whereas QCOMPARE on two doubles accepts a small
    // relative difference. The check that no digit is lost therefore rests on the comparisons of
    // whole arrays.
    QCOMPARE(thin["bbox_min"].toArray(), point(0.1, 0.2, 0.3));
    QCOMPARE(thin["bbox_max"].toArray(), point(1.0 / 3, 2.0 / 3, 0.3));
    QCOMPARE(thin["size"].toArray()[0].toDouble(), 1.0 / 3 - 0.1);

    const QJsonObject binary = entries[3].toObject();
    QCOMPARE(binary["file"].toString(), QStringLiteral("-binary.stl"));
    QCOMPARE(binary["format"].toString(), QStringLiteral("binary"));
    QVERIFY(binary["solids"].isNull());
    QCOMPARE(binary["centre"].toArray(), point(0.5, 0.5, 5.5));
}

void tst_InfoCli::human()
{
    const Run r = run({"--info", "cube.stl", "missing.stl"});
    QCOMPARE(r.status, 1);
    // A blank line parts the entries. Trimming first takes off the final newline, which would
    // otherwise leave an empty last line that the pattern below rejects.
    const QStringList entries = QString::fromUtf8(r.out).trimmed().split(QStringLiteral("\n\n"));
    QCOMPARE(entries.size(), 2);
    // Group 1 is the name, group 2 the padding and group 3 the value, which starts at the first
    // character that is no space. The start of group 3 is thus the column that the loop compares.
    const QRegularExpression line(QStringLiteral("^([a-z][a-z -]*):( +)(\\S.*)$"));
    for (const QString& entry : entries) {
        // Set back for each entry, so values have to line up within an entry but not from one
        // entry to the next.
        int column = -1;
        QMap<QString, QString> values;
        for (const QString& text : entry.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            // The values start in one column.
            const int at = match.capturedStart(3);
            QVERIFY2(column < 0 || at == column, qPrintable(entry));
            column = at;
            values[match.captured(1)] = match.captured(3);
        }
        QVERIFY2(entry.startsWith(QStringLiteral("file:")), qPrintable(entry));
        if (values["file"] == QLatin1String("cube.stl")) {
            QCOMPARE(values["facets"], QStringLiteral("12"));
            QCOMPARE(values["size"], QStringLiteral("1 x 1 x 1 (units of the file)"));
            QCOMPARE(values["volume"], QStringLiteral("1"));
            QCOMPARE(values["closed"], QStringLiteral("yes"));
            QCOMPARE(values["solids"], QStringLiteral("\"cube\""));
        } else {
            QCOMPARE(values["file"], QStringLiteral("missing.stl"));
            QCOMPARE(values["error"], QStringLiteral("missing"));
        }
    }
}

void tst_InfoCli::textValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    // Its sums come to 0.24000000000000010, 0.008000000000000002 and a
    // centre 2.7755575615628914e-17 from zero.
    const QByteArray small = Models::ascii(Models::cube({-0.1, -0.1, -0.1}, 0.2));
    QTest::newRow("an area to six digits") << small << "area" << "0.24";
    QTest::newRow("a volume to six digits") << small << "volume" << "0.008";
    QTest::newRow("a centre within rounding of zero is 0") << small << "centre" << "0 0 0";
    QTest::newRow("a box to six digits") << small << "bbox min" << "-0.1 -0.1 -0.1";
    const QByteArray big = Models::ascii(Models::cube({0, 0, 0}, 123456789));
    QTest::newRow("a big figure with its exponent")
        << big << "size" << "1.23457e+08 x 1.23457e+08 x 1.23457e+08 (units of the file)";

    // A solid without facets. It still has to load, as textValues() expects status 0 of each row.
    const auto solid = [](const QByteArray& name) { return "solid " + name + "\nendsolid\n"; };
    QTest::newRow("a solid name's own quotes are escaped") << solid("\"bwb\"") << "solids" << "\"\\\"bwb\\\"\"";
    // A crafted name would set the terminal's title, ring and go back.
    QTest::newRow("control bytes of a solid name are escaped")
        << solid("a\x1b]0;t\x07" "b\rc") << "solids" << "\"a\\x1b]0;t\\x07b\\x0dc\"";
    // The file holds the four characters \x1b here, not the escape byte. Doubling the backslash
    // keeps the two apart: this prints as \\x1b, a real escape byte as \x1b.
    QTest::newRow("a solid name's backslash is doubled, unlike an escape")
        << solid("a\\x1b") << "solids" << "\"a\\\\x1b\"";
    // Two solids, the first one's name holding a quote, a comma and another quote. Unescaped, the
    // line would read as three names: "a", "b", "c".
    QTest::newRow("solid names apart") << solid("a\", \"b") + solid("c") << "solids" << "\"a\\\", \\\"b\", \"c\"";
}

// A value as a person reads it, every byte of it printable.
void tst_InfoCli::textValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QVERIFY(FixtureFile::write(dir.filePath("values.stl"), bytes));
    const Run r = run({"--info", "values.stl"}, 0, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.status, 0);
    for (const char c : r.out)
        QVERIFY2(c == '\n' || (c >= 0x20 && c < 0x7f), r.out.constData());
    // The multiline option lets ^ and $ match at each line of the output, so the value is found
    // wherever its line stands. When no line has the name, the capture is empty and the comparison
    // fails, as no row expects an empty value.
    const QRegularExpression line(QStringLiteral("^%1: +(.*)$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption);
    QCOMPARE(line.match(QString::fromUtf8(r.out)).captured(1), value);
}

void tst_InfoCli::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("written");  // in the JSON

    QTest::newRow("bytes that are no UTF-8") << QByteArray("lat\xe9\xff.stl") << QByteArray("\"lat\\udce9\\udcff.stl\"");
    QTest::newRow("other such bytes, another name") << QByteArray("lat\xfc\xfe.stl")
                                                    << QByteArray("\"lat\\udcfc\\udcfe.stl\"");
    // e2 82 begins a character of three bytes whose last is missing. Neither byte can be decoded,
    // so each gets an escape of its own.
    QTest::newRow("a character cut short") << QByteArray("ab\xe2\x82.stl") << QByteArray("\"ab\\udce2\\udc82.stl\"");
    // The literals are split before "ce" because c and e are hexadecimal digits and would be taken
    // into the \xa8 escape.
    QTest::newRow("UTF-8 of two and four bytes, as it is")
        << QByteArray("pi\xc3\xa8""ce \xf0\x9f\x98\x80.stl") << QByteArray("\"pi\xc3\xa8""ce \xf0\x9f\x98\x80.stl\"");
    QTest::newRow("a tab, a quote, a backslash") << QByteArray("a\t\"\\.stl") << QByteArray("\"a\\u0009\\\"\\\\.stl\"");
}

// The name in the JSON, read back as Python's os.fsencode(json.load(...))
// reads it, is the file's name byte for byte.
void tst_InfoCli::namesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, written);
    const QString file = QFile::decodeName(name);
    // Checks first that the name survives decoding and encoding in this process, which depends on
    // the setup in initTestCase(). Otherwise the file written, and the name handed to the program,
    // would not be the row's.
    QCOMPARE(QFile::encodeName(file), name);
    QVERIFY(FixtureFile::write(dir.filePath(file), Models::ascii(Models::cube())));
    const Run r = run({"--info", "--json", file}, 0, QStringLiteral("C.UTF-8"));
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains("\"file\": " + written + ",\n"), r.out.constData());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(r.out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(fsencode(document.array().at(0).toObject()["file"].toString()), name);
}

// Status 0 means that all files loaded, 1 that at least one did not though the output is still
// complete, and 2 that the command line was refused and nothing was read out.
void tst_InfoCli::statuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("entries");  // in the JSON array; -1: no output
    QTest::addColumn<QByteArray>("err");  // the start of standard error

    QTest::newRow("every file loads") << QStringList{"--json", "--info", "cube.stl", "open.stl"} << 0 << 2
                                      << QByteArray();
    QTest::newRow("a missing file among good ones: reported, the good ones too")
        << QStringList{"--info", "--json", "cube.stl", "missing.stl", "open.stl"} << 1 << 3 << QByteArray();
    QTest::newRow("a folder does not load") << QStringList{"--info", "--json", "."} << 1 << 1 << QByteArray();
    QTest::newRow("no file") << QStringList{"--info", "--json"} << 2 << -1 << QByteArray("tessaro: ");
    QTest::newRow("an unknown option") << QStringList{"--info", "--frobnicate", "cube.stl"} << 2 << -1
                                       << QByteArray("tessaro: ");
    QTest::newRow("a window option") << QStringList{"--info", "--fit", "cube.stl"} << 2 << -1
                                     << QByteArray("tessaro: ");
    QTest::newRow("a toolkit option") << QStringList{"--info", "-platform", "xcb", "cube.stl"} << 2 << -1
                                      << QByteArray("tessaro: ");
    QTest::newRow("--json alone") << QStringList{"--json", "cube.stl"} << 2 << -1 << QByteArray("tessaro: ");
    QTest::newRow("a dashed name without --") << QStringList{"--info", "-binary.stl"} << 2 << -1
                                              << QByteArray("tessaro: ");
}

void tst_InfoCli::statuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(int, entries);
    QFETCH(QByteArray, err);

    const Run r = run(arguments);
    QCOMPARE(r.status, status);
    // An empty prefix matches anything, so the second half is needed: it demands silence on
    // standard error where the row expects none.
    QVERIFY2(r.err.startsWith(err) && (err.isEmpty() == r.err.isEmpty()), r.err.constData());
    if (entries < 0) {
        QVERIFY(r.out.isEmpty());
        // One line saying why, then the usage.
        QCOMPARE(r.err.count('\n'), 2);
        return;
    }
    const QJsonArray array = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(array.size(), entries);
    for (const QJsonValue& entry : array) {
        const QJsonObject object = entry.toObject();
        const bool loaded = object["loaded"].toBool();
        // For these files an error and a failed load go together. That is no general rule: a model
        // short of memory for its topology is loaded and has an error, as the last test shows.
        QCOMPARE(object["error"].isNull(), loaded);
        QCOMPARE(object["facets"].isNull(), !loaded);
    }
}

// The smallest address space in which the model loads leaves too little for
// its topology: the entry says so and still gives the other figures.
void tst_InfoCli::memoryForTheLoadButNotTheTopology()
{
#ifdef TESSARO_SANITIZED
    QSKIP("the sanitizers' shadow memory does not fit under an address-space limit");
#endif
    // About 190 MB of model, and some 100 MB more for its topology.
    const int facets = 2000000;
    // Built by hand in the layout of Models::binary(): 80 bytes of header, 4 of count, then 50 a
    // facet, being 12 floats and 2 bytes. The reserve below is thus 84 + 50 * 2000000 = 100000084
    // bytes, which saves growing the array on the way.
    QByteArray bytes(80, 'b');
    Models::little(&bytes, std::uint32_t(facets));
    QByteArray record;
    for (int i = 0; i < 12; ++i)
        Models::little(&record, 0.0f);
    record.append(2, '\0');
    bytes.reserve(84 + 50 * facets);
    for (int i = 0; i < facets; ++i) {
        // One facet for each cell of a grid 1000 wide and 2000 high. Facet 1001 lies at x = 1, y =
        // 1 and has the corners (1,1,0), (2,1,0) and (1,2,0).
        const float x = float(i % 1000), y = float(i / 1000);
        QByteArray facet = record;
        // Offsets into the 50-byte record: the normal takes bytes 0 to 11, and the corners start
        // at 12, 24 and 36. Only x and y are filled in; the normal and each z keep the zeros of
        // the record.
        for (const auto& [offset, value] : {std::pair<int, float>{12, x}, {16, y}, {24, x + 1}, {28, y}, {36, x}, {40, y + 1}})
            std::memcpy(facet.data() + offset, &value, 4);
        bytes += facet;
    }
    QVERIFY(FixtureFile::write(dir.filePath("big.stl"), bytes));
    bytes.clear();

    // A run that crashes or prints no JSON gives an empty object, whose "loaded" reads as false by
    // default. The search below thus takes it for a limit that is too low.
    const auto entry = [&](qint64 limitKiB) {
        const Run r = run({"--info", "--json", "big.stl"}, limitKiB);
        return QJsonDocument::fromJson(r.out).array().at(0).toObject();
    };
    // Between a limit where it does not load and one where it does. The
    // entry kept is the one that loaded at the lowest limit: a run again at
    // that very limit may not load, its memory laid out otherwise.
    qint64 low = 256 * 1024, high = 16 * 1024 * 1024;
    // With true as the default, an empty object fails here: at 256 MiB the program has to end in
    // good order and say itself that the file did not load.
    QCOMPARE(entry(low)["loaded"].toBool(true), false);
    QJsonObject tight = entry(high);
    // The grid has 1001 by 2001 points, and the facets touch all but the far corner (1000,2000),
    // since each covers just the lower left half of its cell: 2003001 - 1 = 2003000.
    QCOMPARE(tight["vertices"].toDouble(), 1001.0 * 2001 - 1);
    // Halves the range while keeping the model unloaded at low and loaded at high, down to 1 MiB.
    // From 16128 MiB that takes 14 runs of the program, each reading the whole file.
    while (high - low > 1024) {
        const qint64 middle = (low + high) / 2;
        const QJsonObject at = entry(middle);
        if (at["loaded"].toBool()) {
            high = middle;
            tight = at;
        } else {
            low = middle;
        }
    }
    QCOMPARE(tight["loaded"].toBool(), true);
    // The entry is loaded and has an error at once: the figures that need no shared vertices, such
    // as area and box, are there, and those drawn from the topology are null.
    QCOMPARE(tight["error"].toString(), QStringLiteral("not enough memory for the topology"));
    QCOMPARE(tight["facets"].toDouble(), double(facets));
    QVERIFY(tight["area"].toDouble() > 0);
    QCOMPARE(tight["bbox_max"].toArray(), point(1000, 2000, 0));
    for (const char* none : {"vertices", "edges", "shells", "closed", "volume", "duplicate_facets"})
        QVERIFY2(tight[none].isNull(), none);
}

// Runs the tests with a QCoreApplication, so the test program needs no display either.
QTEST_GUILESS_MAIN(tst_InfoCli)
#include "tst_info_cli.moc"
