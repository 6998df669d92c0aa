// Loads, and the marks and picked points of a reload, under failed
// allocations, each in a child process: all or nothing.

#include "STLWorkers.h"
#include "STLib.h"
#include "background_load.h"
#include "facet_numbers.h"
#include "failing_allocator.h"
#include "fixture_file.h"
#include "model_diff.h"
#include "oracle.h"
#include "picks.h"
#include "random_facet.h"
#include "stl_writer.h"

#include "test_values.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cxxabi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

// The promise of STL::OpenFile under memory exhaustion: a load is all or
// nothing, whichever allocation fails, on whichever thread. Each row loads one
// file in child processes of this very program, re-executed with arguments:
// first a few that only count the allocations of the load (N), then one for
// each K in 1 .. N + Beyond, in which the K-th allocation of the load fails
// (mode "K-th fails") or every allocation from the K-th on (mode "K-th and
// after fail"). Every child must report false with the previous model, or
// true with the file's full model (the plain reader's), and never die, hang
// or let an exception out. Only the public interface is used: OpenFile, and
// the load the window makes, which reads a text's solid names with it (those
// must be all of them, or the list left as it was).

namespace {

using TestValues::sameBits;

using Facets = std::vector<STL_Facet>;
using FailingAllocator::Mode;

constexpr char ChildFlag[] = "--fault-child";
constexpr char DiffChildFlag[] = "--diff-fault-child";
constexpr char PickChildFlag[] = "--pick-fault-child";
// Loads past the counted number of allocations N, which may vary a little
// with thread scheduling: K runs to N + N / 8 + Beyond. A child in which no
// allocation failed must load true.
constexpr int Beyond = 8;
// Counting loads a row starts with; N is the largest count.
constexpr int CountingRuns = 3;
// A child still running after this long has hung.
constexpr int ChildTimeoutMs = 30000;

// The model a failed load must leave in place, bit for bit: numbers that no
// generated file holds.
Facets previousModel()
{
    return {FacetNumbers::facetOf({0.125, -0.25, 0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            FacetNumbers::facetOf({-1, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1}),
            FacetNumbers::facetOf({0, 0, 1, 0.75, 0.75, 0.75, -3, -3, -3, 1e10, 1e-10, 0})};
}


const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Count:
        return "count";
    case Mode::Once:
        return "once";
    case Mode::From:
        return "from";
    case Mode::Larger:
        return "larger";
    }
    return "?";
}

bool modeOf(const QString& name, Mode* mode)
{
    for (Mode m : {Mode::Count, Mode::Once, Mode::From, Mode::Larger}) {
        if (name == QLatin1String(modeName(m))) {
            *mode = m;
            return true;
        }
    }
    return false;
}

// ---- The child: one load, reported on standard output as one line. ----

// Arguments: ChildFlag, mode, K, the STL file, the expected facets (raw),
// and "names" to load with the solid names, "worker" for the same load on a
// thread of its own as the window starts it (its own event loop spared), or
// "-" for OpenFile.
// Prints "result=R model=M names=S allocations=N failed=F exception=E": R is
// true, false or threw; M is full, previous or other:COUNT; S is previous or
// the count of the names (- for OpenFile); E, to the end of the line, is the
// type and what() of an exception that escaped. Nothing runs between arming
// and disarming but the load, so the count is the load's alone.
int runChild(const QStringList& args)
{
    Mode mode = Mode::Count;
    bool kOk = false;
    const quint64 k = args.size() == 6 ? args.at(2).toULongLong(&kOk) : 0;
    if (args.size() != 6 || !modeOf(args.at(1), &mode) || !kOk) {
        std::fprintf(stderr, "usage: %s mode K file expected names|worker|-\n", ChildFlag);
        return 2;
    }
    const bool worker = args.at(5) == QLatin1String("worker");
    const bool named = worker || args.at(5) == QLatin1String("names");
    const QString file = args.at(3);
    // Mapped, not copied: a big model's children share its pages.
    QFile expectedFile(args.at(4));
    const qint64 expectedBytes = expectedFile.size();
    const uchar* expectedData = nullptr;
    if (expectedFile.open(QIODevice::ReadOnly) && expectedBytes > 0)
        expectedData = expectedFile.map(0, expectedBytes);
    if (!expectedFile.isOpen() || (expectedBytes > 0 && !expectedData)
        || expectedBytes % qint64(sizeof(STL_Facet)) != 0) {
        std::fprintf(stderr, "cannot read the expected model\n");
        return 2;
    }
    const std::size_t expectedCount = std::size_t(expectedBytes) / sizeof(STL_Facet);
    const auto isExpected = [expectedData, expectedCount](const Facets& facets) {
        return facets.size() == expectedCount
               && (facets.empty()
                   || std::memcmp(facets.data(), expectedData, facets.size() * sizeof(STL_Facet))
                          == 0);
    };

    const Facets previous = previousModel();
    STL model;
    model.Solid = previous;
    const QStringList before{QStringLiteral("previous")};
    QStringList names = before;
    bool ok = false;
    std::exception_ptr thrown;

    BackgroundLoad background;
    QEventLoop ending;
    QObject::connect(&background, &BackgroundLoad::finished, &ending,
                     [&](const QString&, const STLRead::Result& result) {
                         ok = bool(result);
                         if (ok) {
                             model.Solid = background.takeFacets();
                             names = background.takeSolids();
                         }
                         ending.quit();
                     });

    FailingAllocator::arm(mode, k);
    try {
        if (worker) {
            background.start(file);
            FailingAllocator::spareThisThread(true);
            ending.exec();
            FailingAllocator::spareThisThread(false);
        } else {
            ok = named ? bool(model.Load(file, &names)) : model.OpenFile(file);
        }
    } catch (...) {
        thrown = std::current_exception();  // takes a reference, allocates nothing
    }
    FailingAllocator::disarm();

    const std::string result = thrown ? "threw" : ok ? "true" : "false";
    std::string exception;
    if (thrown) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& e) {
            int status = -1;
            char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
            const char* type = status == 0 ? name : typeid(e).name();
            exception = std::string(type) + ", what(): " + e.what();
            std::free(name);
        } catch (...) {
            exception = "not a std::exception";
        }
        for (char& c : exception)
            if (c == '\n')
                c = ' ';
    }
    std::string state = "other:" + std::to_string(model.Solid.size());
    if (isExpected(model.Solid))
        state = "full";
    else if (sameBits(model.Solid, previous))
        state = "previous";
    const std::string told = !named ? "-" : names == before ? "previous" : std::to_string(names.size());
    std::printf("result=%s model=%s names=%s allocations=%llu failed=%llu exception=%s\n", result.c_str(),
                state.c_str(), told.c_str(), static_cast<unsigned long long>(FailingAllocator::allocations()),
                static_cast<unsigned long long>(FailingAllocator::failures()), exception.c_str());
    std::fflush(stdout);
    return 0;
}

// `count` facets with corners and normals in [-100, 100).
Facets randomFacets(std::mt19937& rng, std::size_t count)
{
    std::uniform_real_distribution<double> spread(-100.0, 100.0);
    Facets facets(count);
    for (STL_Facet& facet : facets)
        facet = randomFacet([&] { return spread(rng); });
    return facets;
}

// A model child's one line, once the allocator is disarmed.
int reported(const std::string& result, const std::string& exception)
{
    FailingAllocator::disarm();
    std::printf("result=%s allocations=%llu failed=%llu exception=%s\n", result.c_str(),
                static_cast<unsigned long long>(FailingAllocator::allocations()),
                static_cast<unsigned long long>(FailingAllocator::failures()), exception.c_str());
    std::fflush(stdout);
    return 0;
}

// The mode and K of a child that takes nothing else, or false with the
// usage said.
bool modeAndK(const QStringList& args, const char* flag, Mode* mode, quint64* k)
{
    bool kOk = false;
    *k = args.size() == 3 ? args.at(2).toULongLong(&kOk) : 0;
    if (args.size() == 3 && modeOf(args.at(1), mode) && kOk)
        return true;
    std::fprintf(stderr, "usage: %s mode K\n", flag);
    return false;
}

// Arguments: DiffChildFlag, mode, K. Finds the marks between two versions of
// a model made here (20,000 facets, then 1,000 of them moved and 500 more),
// as the window does after a reload. Prints "result=R allocations=N failed=F
// exception=E": R is exact (the marks found with no allocation failing),
// nomemory (the marks' answer when memory runs out), wrong or threw.
int runDiffChild(const QStringList& args)
{
    Mode mode = Mode::Count;
    quint64 k = 0;
    if (!modeAndK(args, DiffChildFlag, &mode, &k))
        return 2;
    std::mt19937 rng(7);
    const Facets before = randomFacets(rng, 20000);
    Facets after = before;
    for (std::size_t i = 0; i < 1000; ++i)
        after[i * 20].Vertex[0].X += 1;
    const Facets more = randomFacets(rng, 500);
    after.insert(after.end(), more.begin(), more.end());
    const ModelDiff::Marks expected = ModelDiff::marksOf(before, after);
    if (expected.outcome != ModelDiff::Marks::Outcome::Marked) {
        std::fprintf(stderr, "the versions are not marked with all the memory there is\n");
        return 2;
    }

    std::string result = "wrong";
    std::string exception;
    FailingAllocator::arm(mode, k);
    try {
        const ModelDiff::Marks found = ModelDiff::marksOf(before, after);
        if (found.outcome == ModelDiff::Marks::Outcome::NoMemory)
            result = found.added.empty() && found.gone.empty() ? "nomemory" : "wrong";
        else if (found.outcome == ModelDiff::Marks::Outcome::Marked && found.added == expected.added
                 && sameBits(found.gone, expected.gone))
            result = "exact";
    } catch (const std::exception& e) {
        result = "threw";
        exception = e.what();
    }
    return reported(result, exception);
}

// Arguments: PickChildFlag, mode, K. Follows two points picked on a model
// made here (20,000 facets) to its next version (the facets in reverse
// order, the second point's facet moved), as the window does after a reload,
// and writes their figures. Prints "result=R allocations=N failed=F
// exception=E": R is exact (the first point kept at its new index, the
// second dropped, the texts those of no failure), nomemory (std::bad_alloc
// with the points as they were), wrong or threw.
int runPickChild(const QStringList& args)
{
    Mode mode = Mode::Count;
    quint64 k = 0;
    if (!modeAndK(args, PickChildFlag, &mode, &k))
        return 2;
    std::mt19937 rng(11);
    const Facets before = randomFacets(rng, 20000);
    Pick::Picks picks;
    for (const std::size_t at : {std::size_t(100), std::size_t(5000)})
        picks.add({before[at].Vertex[0], at, before[at]});
    Facets after(before.rbegin(), before.rend());
    after[after.size() - 1 - 5000].Vertex[1].Y += 1;
    const std::vector<Pick::Point> was = picks.points();
    Pick::Picks expected = picks;
    expected.follow(after);
    const QString expectedText = Pick::readout(expected) + Pick::copied(expected);
    const auto same = [](const std::vector<Pick::Point>& a, const std::vector<Pick::Point>& b) {
        return a.size() == b.size()
               && std::equal(a.begin(), a.end(), b.begin(), [](const Pick::Point& p, const Pick::Point& q) {
                      return p.facet == q.facet && std::memcmp(&p.at, &q.at, sizeof p.at) == 0
                             && std::memcmp(&p.picked, &q.picked, sizeof p.picked) == 0;
                  });
    };
    if (expected.points().size() != 1 || expected.points()[0].facet != after.size() - 1 - 100) {
        std::fprintf(stderr, "the points do not follow with all the memory there is\n");
        return 2;
    }

    std::string result = "wrong";
    std::string exception;
    FailingAllocator::arm(mode, k);
    try {
        picks.follow(after);
        const QString text = Pick::readout(picks) + Pick::copied(picks);
        if (same(picks.points(), expected.points()) && text == expectedText)
            result = "exact";
    } catch (const std::bad_alloc& e) {
        // The figures' text may fail after the points followed.
        result = same(picks.points(), was) || same(picks.points(), expected.points()) ? "nomemory" : "wrong";
        exception = e.what();
    } catch (const std::exception& e) {
        result = "threw";
        exception = e.what();
    }
    return reported(result, exception);
}

// ---- The parent: children run side by side, each judged on its report. ----

struct Child {
    QStringList args;
    quint64 k = 0;
    bool finished = false;
    bool timedOut = false;
    bool crashed = false;
    int exitCode = 0;  // the signal when crashed
    QString startError;
    QByteArray out;
    QByteArray err;
};

// Runs every child to its end, `parallel` at a time, killing any that outlives
// the timeout.
void runAll(std::vector<Child>* children, int parallel)
{
    QEventLoop loop;
    std::size_t next = 0;
    int running = 0;
    std::function<void()> launch;
    const auto done = [&](QProcess* process) {
        process->deleteLater();
        --running;
        launch();
    };
    launch = [&] {
        while (running < parallel && next < children->size()) {
            Child* child = &(*children)[next++];
            auto* process = new QProcess;
            auto* timer = new QTimer(process);
            timer->setSingleShot(true);
            process->setProgram(QCoreApplication::applicationFilePath());
            process->setArguments(child->args);
            process->setStandardInputFile(QProcess::nullDevice());
            QObject::connect(timer, &QTimer::timeout, process, [child, process] {
                child->timedOut = true;
                process->kill();
            });
            QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                             process, [child, process, timer, &done](int code, QProcess::ExitStatus status) {
                                 timer->stop();
                                 child->finished = true;
                                 child->crashed = status == QProcess::CrashExit;
                                 child->exitCode = code;
                                 child->out = process->readAllStandardOutput();
                                 child->err = process->readAllStandardError();
                                 done(process);
                             });
            QObject::connect(process, &QProcess::errorOccurred, process,
                             [child, process, timer, &done](QProcess::ProcessError error) {
                                 if (error != QProcess::FailedToStart)
                                     return;  // finished() follows
                                 timer->stop();
                                 child->startError = process->errorString();
                                 done(process);
                             });
            ++running;
            timer->start(ChildTimeoutMs);
            process->start();
        }
        if (running == 0)
            loop.quit();
    };
    launch();
    if (running > 0)
        loop.exec();
}

QByteArray firstLine(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed();
    const int feed = trimmed.indexOf('\n');
    return feed < 0 ? trimmed : trimmed.left(feed);
}

// The fields of a child's report; the last, exception, runs to the end.
QMap<QByteArray, QByteArray> reportOf(const QByteArray& out)
{
    QMap<QByteArray, QByteArray> fields;
    QByteArray line = firstLine(out);
    const int last = line.indexOf(" exception=");
    if (last >= 0) {
        fields.insert("exception", line.mid(last + int(std::strlen(" exception="))));
        line.truncate(last);
    }
    for (const QByteArray& field : line.split(' ')) {
        const int eq = field.indexOf('=');
        if (eq > 0)
            fields.insert(field.left(eq), field.mid(eq + 1));
    }
    return fields;
}

QByteArray shownOut(const QByteArray& out)
{
    return '"' + out.trimmed().left(300) + '"';
}

// Empty when the child ran to its report; otherwise what it did instead.
QByteArray processFault(const Child& child)
{
    if (!child.startError.isEmpty())
        return "did not start: " + child.startError.toUtf8();
    if (child.timedOut)
        return "hung: killed after " + QByteArray::number(ChildTimeoutMs / 1000.0) + " s";
    const QByteArray err = firstLine(child.err);
    const QByteArray said = err.isEmpty() ? QByteArray() : " (stderr: " + err + ")";
    if (child.crashed)
        return "died of signal " + QByteArray::number(child.exitCode) + " ("
               + QByteArray(strsignal(child.exitCode)) + ")" + said;
    if (child.exitCode != 0)
        return "exited with code " + QByteArray::number(child.exitCode) + said;
    const auto report = reportOf(child.out);
    if (!report.contains("result") || !report.contains("failed"))
        return "no report: " + shownOut(child.out) + said;
    return {};
}

// Empty when the loading child kept the promise; otherwise what it did
// instead. `solids`: the names a load with them must give, or "-" for OpenFile.
QByteArray verdict(const Child& child, const QByteArray& solids)
{
    const QByteArray fault = processFault(child);
    if (!fault.isEmpty())
        return fault;
    const auto report = reportOf(child.out);
    if (!report.contains("model"))
        return "no model in the report: " + shownOut(child.out);
    const QByteArray result = report.value("result");
    const QByteArray model = report.value("model");
    const bool failed = report.value("failed").toULongLong() > 0;
    const QByteArray names = report.value("names");
    if (result == "threw")
        return "an exception escaped the load: " + report.value("exception");
    if (result == "true" && model == "full")
        return names == solids ? QByteArray() : "true, but with " + names + " solid names, not " + solids;
    if (result == "false" && model == "previous") {
        if (names != (solids == "-" ? "-" : "previous"))
            return "false, but the solid names were changed to " + names;
        return failed ? QByteArray() : "false, though no allocation failed";
    }
    if (result == "true")
        return "true, but the model is " + model + " instead of the full one";
    if (result == "false")
        return "false, but the model is " + model + " instead of the previous one";
    return "unknown report " + shownOut(child.out);
}

// Empty when the marking or picking child kept the promise: the exact
// result, or the answer for no memory where an allocation failed.
QByteArray exactOrNoMemory(const Child& child)
{
    const QByteArray fault = processFault(child);
    if (!fault.isEmpty())
        return fault;
    const auto report = reportOf(child.out);
    const QByteArray result = report.value("result");
    if (result == "exact")
        return {};
    if (result == "nomemory")
        return report.value("failed").toULongLong() > 0 ? QByteArray() : "no memory, though no allocation failed";
    if (result == "threw")
        return "an exception escaped: " + report.value("exception");
    return "wrong result: " + shownOut(child.out);
}

// "3, 5-9, 12": the K of a group of failed children.
QByteArray ranges(std::vector<quint64> ks)
{
    std::sort(ks.begin(), ks.end());
    QByteArray text;
    for (std::size_t i = 0; i < ks.size();) {
        std::size_t j = i;
        while (j + 1 < ks.size() && ks[j + 1] == ks[j] + 1)
            ++j;
        text += (text.isEmpty() ? "" : ", ") + QByteArray::number(ks[i]);
        if (j > i)
            text += "-" + QByteArray::number(ks[j]);
        i = j + 1;
    }
    return text;
}

// ---- The files. ----

// ASCII STL of at least `bytes` bytes, nine digits a number, as CAD programs write it.
// Its facets in `solids` solids of about the same size.
QByteArray asciiModel(qint64 bytes, quint32 seed, int* facets, int solids = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-500.0, 500.0);
    QByteArray out = "solid fault_test\n";
    out.reserve(int(bytes + 1024));
    *facets = 0;
    for (int solid = 1; out.size() < bytes;) {
        StlWriter::appendFacet(out, randomFacet([&] { return spread(rng); }), 8);
        ++*facets;
        if (solid < solids && out.size() >= bytes * solid / solids)
            out += "endsolid\nsolid part " + QByteArray::number(++solid) + "\n";
    }
    return out + "endsolid fault_test\n";
}

// Binary STL: an 80-byte header, a little-endian count, 50 bytes a facet.
QByteArray binaryModel(int facets, quint32 seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> spread(-500.0f, 500.0f);
    std::vector<STL_Facet> model;
    model.reserve(std::size_t(facets));
    for (int i = 0; i < facets; ++i)
        model.push_back(randomFacet([&] { return double(spread(rng)); }));
    return StlWriter::binary(model, "binary model of the fault-injection test");
}

}  // namespace

class tst_Faults : public QObject {
    Q_OBJECT

public:
    tst_Faults();

private slots:
    void initTestCase();
    void allOrNothing_data();
    void allOrNothing();
    void marksAllOrNothing_data();
    void marksAllOrNothing();
    void picksAllOrNothing_data() { marksAllOrNothing_data(); }
    void picksAllOrNothing();

private:
    struct Model {
        QString file;
        QString expected;  // the plain reader's facets, raw
        int facets = 0;
        int solids = 0;    // the names read with a load
    };
    std::unique_ptr<QTemporaryDir> dir;
    QMap<QString, Model> models;

    void addModel(const QString& name, const QByteArray& bytes, int facets, int solids);
    // Counts the allocations of a child's work (children of argsFor("count",
    // 0)), then runs one child for each K of `mode`; each is judged, and its
    // result is `whole` when it did all the work.
    void sweep(const QString& what, const QString& mode,
               const std::function<QStringList(const QString& mode, quint64 k)>& argsFor,
               const std::function<QByteArray(const Child&)>& judge, const QByteArray& whole);
};

// A child re-executed by a row does its one load here and ends, before Qt
// Test starts and before any member allocates.
tst_Faults::tst_Faults()
{
    const QStringList args = QCoreApplication::arguments();
    const QString flag = args.size() > 1 ? args.at(1) : QString();
    const auto run = flag == QLatin1String(ChildFlag)       ? runChild
                     : flag == QLatin1String(DiffChildFlag) ? runDiffChild
                     : flag == QLatin1String(PickChildFlag) ? runPickChild
                                                            : nullptr;
    if (run) {
        const int code = run(args.mid(1));
        std::fflush(nullptr);
        ::_exit(code);
    }
}

void tst_Faults::addModel(const QString& name, const QByteArray& bytes, int facets, int solids)
{
    Model model;
    model.file = dir->filePath(name + QStringLiteral(".stl"));
    model.expected = dir->filePath(name + QStringLiteral(".facets"));
    model.facets = facets;
    model.solids = solids;
    QVERIFY2(FixtureFile::write(model.file, bytes), qPrintable(model.file));
    Facets expected;
    QVERIFY2(Oracle::OpenFile(model.file, &expected), qPrintable(name));
    QCOMPARE(expected.size(), std::size_t(facets));
    const QByteArray raw(reinterpret_cast<const char*>(expected.data()),
                         int(expected.size() * sizeof(STL_Facet)));
    QVERIFY(FixtureFile::write(model.expected, raw));
    models.insert(name, model);
}

void tst_Faults::initTestCase()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    int facets = 0;
    // Small, yet several blocks read on several threads.
    const QByteArray small = asciiModel(620 * 1000, 1, &facets);
    addModel(QStringLiteral("ascii-620KB"), small, facets, 1);
    // Names in many blocks, for the window's load.
    const QByteArray named = asciiModel(620 * 1000, 5, &facets, 40);
    addModel(QStringLiteral("ascii-40-solids"), named, facets, 40);
    // Dozens of blocks: every core reads some.
    const QByteArray big = asciiModel(5 << 20, 2, &facets);
    addModel(QStringLiteral("ascii-5MiB"), big, facets, 1);
    addModel(QStringLiteral("binary-80k"), binaryModel(80000, 3), 80000, 0);
    // Several runs of records, decoded on several threads.
    addModel(QStringLiteral("binary-35MB"), binaryModel(700000, 4), 700000, 0);
}

void tst_Faults::allOrNothing_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("how");  // names, worker or - (OpenFile)
    for (const char* name : {"ascii-620KB", "ascii-5MiB", "binary-80k", "binary-35MB"}) {
        QTest::addRow("%s, K-th fails", name) << QString::fromLatin1(name) << QStringLiteral("once") << "-";
        QTest::addRow("%s, K-th and after fail", name)
            << QString::fromLatin1(name) << QStringLiteral("from") << "-";
    }
    for (const char* name : {"ascii-40-solids", "binary-80k"}) {
        QTest::addRow("%s with its solid names, K-th fails", name)
            << QString::fromLatin1(name) << QStringLiteral("once") << "names";
        QTest::addRow("%s with its solid names, K-th and after fail", name)
            << QString::fromLatin1(name) << QStringLiteral("from") << "names";
    }
    for (const char* name : {"ascii-40-solids", "ascii-5MiB", "binary-35MB"}) {
        QTest::addRow("%s on a thread of its own, K-th fails", name)
            << QString::fromLatin1(name) << QStringLiteral("once") << "worker";
        QTest::addRow("%s on a thread of its own, K-th and after fail", name)
            << QString::fromLatin1(name) << QStringLiteral("from") << "worker";
    }
}

void tst_Faults::allOrNothing()
{
    QFETCH(QString, model);
    QFETCH(QString, mode);
    QFETCH(QString, how);
    QVERIFY(models.contains(model));
    const Model& m = models[model];
    const auto argsFor = [&m, how](const QString& childMode, quint64 k) {
        return QStringList{QLatin1String(ChildFlag), childMode, QString::number(k), m.file, m.expected, how};
    };
    const QByteArray solids = how == QLatin1String("-") ? QByteArray("-") : QByteArray::number(m.solids);
    sweep(model, mode, argsFor, [&solids](const Child& child) { return verdict(child, solids); }, "true");
}

void tst_Faults::marksAllOrNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("K-th fails") << QStringLiteral("once");
    QTest::newRow("K-th and after fail") << QStringLiteral("from");
}

// The marks of a reload are the whole difference, or none with the answer
// for no memory; nothing escapes to the window.
void tst_Faults::marksAllOrNothing()
{
    QFETCH(QString, mode);
    const auto argsFor = [](const QString& childMode, quint64 k) {
        return QStringList{QLatin1String(DiffChildFlag), childMode, QString::number(k)};
    };
    sweep(QStringLiteral("the marks of two versions"), mode, argsFor, exactOrNoMemory, "exact");
}

// The points picked on a model follow a reload whole, or stay as they were
// with std::bad_alloc, which the window answers by dropping them.
void tst_Faults::picksAllOrNothing()
{
    QFETCH(QString, mode);
    const auto argsFor = [](const QString& childMode, quint64 k) {
        return QStringList{QLatin1String(PickChildFlag), childMode, QString::number(k)};
    };
    sweep(QStringLiteral("the picked points of a reload"), mode, argsFor, exactOrNoMemory, "exact");
}

void tst_Faults::sweep(const QString& what, const QString& mode,
                       const std::function<QStringList(const QString& mode, quint64 k)>& argsFor,
                       const std::function<QByteArray(const Child&)>& judge, const QByteArray& whole)
{
    const int parallel = int(std::max(2u, STLWorkers::usableCores()));
    // How many allocations the work makes, none of them failing.
    std::vector<Child> counting(CountingRuns);
    for (Child& child : counting)
        child.args = argsFor(QStringLiteral("count"), 0);
    runAll(&counting, parallel);
    quint64 n = 0;
    QByteArray counts;
    for (const Child& child : counting) {
        const QByteArray wrong = judge(child);
        QVERIFY2(wrong.isEmpty(), ("with no allocation failing: " + wrong).constData());
        QVERIFY2(reportOf(child.out).value("result") == whole, ("a counting child: " + child.out).constData());
        const quint64 count = reportOf(child.out).value("allocations").toULongLong();
        counts += (counts.isEmpty() ? "" : ", ") + QByteArray::number(count);
        n = std::max(n, count);
    }
    QVERIFY2(n > 0, "the allocation functions were not replaced: no allocation counted");

    const quint64 last = n + n / 8 + Beyond;
    std::vector<Child> children(static_cast<std::size_t>(last));
    for (quint64 k = 1; k <= last; ++k) {
        children[k - 1].k = k;
        children[k - 1].args = argsFor(mode, k);
    }
    QElapsedTimer clock;
    clock.start();
    runAll(&children, parallel);

    QMap<QByteArray, std::vector<quint64>> failed;
    int done = 0;
    int refused = 0;
    int injected = 0;
    for (const Child& child : children) {
        const QByteArray wrong = judge(child);
        if (!wrong.isEmpty()) {
            failed[wrong].push_back(child.k);
            continue;
        }
        const auto report = reportOf(child.out);
        injected += report.value("failed").toULongLong() > 0;
        (report.value("result") == whole ? done : refused) += 1;
    }
    qInfo("%s, %s: %llu allocations (counted %s), K = 1..%llu: %d whole, %d refused as the promise "
          "says, %d failed, in %lld ms",
          qPrintable(what), qPrintable(mode), static_cast<unsigned long long>(n), counts.constData(),
          static_cast<unsigned long long>(last), done, refused, int(children.size()) - done - refused,
          static_cast<long long>(clock.elapsed()));

    QByteArray message;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        message += "\n   K = " + ranges(it.value()) + ": " + it.key();
    QVERIFY2(failed.isEmpty(), ("children that broke the promise:" + message).constData());
    // The children proved something only if allocations did fail in them.
    QVERIFY2(injected > 0, "no child had an allocation fail");
}

QTEST_GUILESS_MAIN(tst_Faults)

#include "tst_faults.moc"
