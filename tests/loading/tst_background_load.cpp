// A load off the calling thread: the same answer as the loader's own, told on
// the calling thread, with its progress; given up, it tells nothing.

#include "background_load.h"

#include "STLProgress.h"
#include "STLib.h"
#include "fixture_file.h"
#include "random_facet.h"
#include "stl_writer.h"
#include "test_values.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <random>
#include <thread>

namespace {

std::vector<STL_Facet> randomModel(int facets, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> spread(-50.0f, 50.0f);
    std::vector<STL_Facet> model;
    for (int i = 0; i < facets; ++i)
        model.push_back(randomFacet([&] { return double(spread(rng)); }));
    return model;
}

// Holds the load at its blocks until released, and counts them.
class Gate {
public:
    BackgroundLoad::Pause pause()
    {
        return [this](const STLRead::Progress&) {
            ++blocks;
            onLoaderThread = onLoaderThread && std::this_thread::get_id() != caller;
            open.acquire();
            open.release();
        };
    }
    void release() { open.release(); }
    std::atomic<int> blocks{0};
    std::atomic<bool> onLoaderThread{true};

private:
    const std::thread::id caller = std::this_thread::get_id();
    QSemaphore open;
};

}  // namespace

class tst_BackgroundLoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAnswer_data();
    void sameAnswer();
    void progressThenEnd();
    void cancelled_data();
    void cancelled();

private:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

void tst_BackgroundLoad::initTestCase()
{
    qRegisterMetaType<STLRead::Result>();
    QVERIFY(dir.isValid());
    const std::vector<STL_Facet> model = randomModel(3000, 1);
    QByteArray named = StlWriter::ascii(model, "first");
    named += StlWriter::ascii(randomModel(10, 2), "second");
    QVERIFY(FixtureFile::write(path("named.stl"), named));
    QVERIFY(FixtureFile::write(path("binary.stl"), StlWriter::binary(model)));
    QVERIFY(FixtureFile::write(path("damaged.stl"), StlWriter::ascii(model).replace("vertex", "vortex")));
    // Many blocks, so that a load can be held at one of them.
    QVERIFY(FixtureFile::write(path("big.stl"), StlWriter::ascii(randomModel(60000, 3), "big")));
    QVERIFY(FixtureFile::write(path("other.stl"), StlWriter::ascii(randomModel(20, 4), "other")));
}

void tst_BackgroundLoad::sameAnswer_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("text with two solids") << "named.stl";
    QTest::newRow("binary") << "binary.stl";
    QTest::newRow("damaged text") << "damaged.stl";
    QTest::newRow("a missing file") << "missing.stl";
    QTest::newRow("a folder") << ".";
}

// The facets, the names, the format and the reason of STL::Load, told once on
// the thread that started the load.
void tst_BackgroundLoad::sameAnswer()
{
    QFETCH(QString, name);
    const QString file = dir.filePath(name);
    STL expected;
    QStringList expectedSolids;
    const STLRead::Result direct = expected.Load(file, &expectedSolids);

    BackgroundLoad loader;
    bool onCaller = false;
    connect(&loader, &BackgroundLoad::finished, this, [&] { onCaller = QThread::currentThread() == thread(); });
    QSignalSpy finished(&loader, &BackgroundLoad::finished);
    loader.start(file);
    QVERIFY(loader.running());
    QCOMPARE(loader.fileName(), file);
    QVERIFY(finished.wait(20000));
    QTest::qWait(50);  // nothing more comes
    QCOMPARE(finished.count(), 1);
    QVERIFY(onCaller);
    QVERIFY(!loader.running());
    QCOMPARE(finished.at(0).at(0).toString(), file);
    const auto result = finished.at(0).at(1).value<STLRead::Result>();
    QCOMPARE(STLRead::describe(result), STLRead::describe(direct));
    QCOMPARE(result.binary, direct.binary);
    QCOMPARE(result.line, direct.line);
    QVERIFY(TestValues::sameBits(loader.takeFacets(), expected.Solid));
    QCOMPARE(loader.takeSolids(), expectedSolids);
}

// Held at each block, the load runs on a thread of its own and says how far it
// has come, a fraction that grows, before it ends.
void tst_BackgroundLoad::progressThenEnd()
{
    Gate gate;
    BackgroundLoad loader;
    loader.setPause(gate.pause());
    // A failed check leaves no load held.
    const auto releasing = qScopeGuard([&gate] { gate.release(); });
    QSignalSpy progressed(&loader, &BackgroundLoad::progressed);
    QSignalSpy finished(&loader, &BackgroundLoad::finished);
    loader.start(path("big.stl"));
    QTRY_VERIFY_WITH_TIMEOUT(gate.blocks > 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!progressed.isEmpty(), 20000);
    QCOMPARE(finished.count(), 0);
    gate.release();
    QVERIFY(finished.wait(20000));
    QVERIFY(gate.onLoaderThread);
    double last = 0;
    for (const QList<QVariant>& told : progressed) {
        QVERIFY(told.at(0).toDouble() >= last);
        last = told.at(0).toDouble();
    }
    QVERIFY(last > 0 && last <= 1);
    QVERIFY(bool(finished.at(0).at(1).value<STLRead::Result>()));
    QCOMPARE(loader.takeFacets().size(), std::size_t(60000));
}

void tst_BackgroundLoad::cancelled_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("replaced by another load") << "start";
    QTest::newRow("its loader destroyed") << "destroy";
}

// A load given up while it is held tells nothing, and the loader is free for
// the next, which alone is told.
void tst_BackgroundLoad::cancelled()
{
    QFETCH(QString, how);
    Gate gate;
    auto loader = std::make_unique<BackgroundLoad>();
    loader->setPause(gate.pause());
    const auto releasing = qScopeGuard([&gate] { gate.release(); });
    QSignalSpy finished(loader.get(), &BackgroundLoad::finished);
    loader->start(path("big.stl"));
    QTRY_VERIFY_WITH_TIMEOUT(gate.blocks > 0, 20000);
    loader->setPause(nullptr);
    // The held block ends; the load takes no more.
    gate.release();
    if (how == QLatin1String("destroy")) {
        loader.reset();
        QCOMPARE(finished.count(), 0);
        return;
    }
    if (how == QLatin1String("cancel")) {
        loader->cancel();
        QVERIFY(!loader->running());
        QTest::qWait(100);
        QCOMPARE(finished.count(), 0);
        QVERIFY(loader->takeFacets().empty());
    }
    loader->start(path("other.stl"));
    QVERIFY(finished.wait(20000));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), path("other.stl"));
    QCOMPARE(loader->takeFacets().size(), std::size_t(20));
}

QTEST_GUILESS_MAIN(tst_BackgroundLoad)

#include "tst_background_load.moc"
