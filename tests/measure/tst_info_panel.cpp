// The window's I key: the panel of the model's measures over the view's
// corner, shown on screen above the GL frame, following a reload.

#include "models.h"

#include "fixture_file.h"
#include "gl_item.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// Another program's save: the whole file renamed into place.
bool saveOver(const QString& path, const QByteArray& bytes)
{
    const QString part = path + QStringLiteral(".part~");
    return FixtureFile::write(part, bytes) && std::rename(qPrintable(part), qPrintable(path)) == 0;
}

// The value of a "name: value" figure of the panel, several to a line two
// spaces apart; "file" is the first line.
QString value(const QLabel* panel, const QString& name)
{
    if (name == QLatin1String("file"))
        return panel->text().section(QLatin1Char('\n'), 0, 0);
    const QRegularExpression figure(QStringLiteral("(?:^|  )%1: (.*?)(?:  |$)").arg(name),
                                    QRegularExpression::MultilineOption);
    return figure.match(panel->text()).captured(1);
}

}  // namespace

class tst_InfoPanel : public QObject {
    Q_OBJECT

private slots:
    // A window follows its file: it goes with its test.
    void cleanup() { window.reset(); }
    void showsFollowsAndHides();
    void tellsWhatTheLoadRead_data();
    void tellsWhatTheLoadRead();
    void leavesTheModelInSight();

private:
    // The window on `path`, shown and active, its model loaded.
    void open(const QString& path);

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    GL_Item* view = nullptr;
    QLabel* panel = nullptr;
};

void tst_InfoPanel::open(const QString& path)
{
    window = std::make_unique<MainWindow>(path);
    view = window->findChild<GL_Item*>(QStringLiteral("PanelGL"));
    panel = window->findChild<QLabel*>(QStringLiteral("InfoPanel"));
    QVERIFY(view && panel);
    window->resize(800, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_VERIFY(!view->STL_Volume->Solid.empty());
}

void tst_InfoPanel::showsFollowsAndHides()
{
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("part.stl"));
    QVERIFY(FixtureFile::write(path, Models::ascii(Models::cube())));
    open(path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(view->STL_Volume->Solid.size(), std::size_t(12));
    QVERIFY(!panel->isVisible());

    // Measured on a thread: nothing is known before the event loop runs again.
    QTest::keyClick(window.get(), Qt::Key_I);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->text(), QStringLiteral("measuring..."));
    QTRY_COMPARE(value(panel, "facets"), QStringLiteral("12"));
    QCOMPARE(value(panel, "size"), QStringLiteral("1 x 1 x 1"));
    QCOMPARE(value(panel, "closed"), QStringLiteral("yes"));
    QCOMPARE(value(panel, "volume"), QStringLiteral("1"));
    QCOMPARE(value(panel, "file"), QStringLiteral("part.stl"));

    // On screen over the view's corner, not under the view's GL window, and
    // translucent: its margin shows the panel's own colour over the view's
    // background, three parts to one, the view beside it its background.
    QTRY_VERIFY(panel->geometry().width() > 0);
    const QPoint corner = panel->mapToGlobal(QPoint(2, 2));
    const QPoint beside = panel->mapToGlobal(QPoint(panel->width() + 20, 2));
    QVERIFY(view->rect().contains(view->mapFromGlobal(corner)));
    QVERIFY(view->rect().contains(view->mapFromGlobal(beside)));
    const auto onScreen = [](const QPoint& at) {
        return QApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    const QColor own = panel->palette().color(QPalette::Window);
    const QColor background = onScreen(beside);
    QVERIFY(background != own);
    const auto blended = [&](int panelPart, int viewPart) { return (192 * panelPart + 63 * viewPart) / 255; };
    const auto near = [](int a, int b) { return qAbs(a - b) <= 2; };
    QTRY_VERIFY(near(onScreen(corner).red(), blended(own.red(), background.red()))
                && near(onScreen(corner).green(), blended(own.green(), background.green()))
                && near(onScreen(corner).blue(), blended(own.blue(), background.blue())));

    // Another program saves the followed file: the panel measures the new model.
    QVERIFY(saveOver(path, Models::ascii(Models::both(Models::cube(), Models::cube({3, 0, 0})))));
    QTRY_COMPARE_WITH_TIMEOUT(value(panel, "facets"), QStringLiteral("24"), 5000);
    QCOMPARE(value(panel, "size"), QStringLiteral("4 x 1 x 1"));
    QCOMPARE(value(panel, "shells"), QStringLiteral("2"));

    QTest::keyClick(window.get(), Qt::Key_I);
    QVERIFY(!panel->isVisible());
}

void tst_InfoPanel::tellsWhatTheLoadRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("solids");
    QTest::newRow("text") << Models::ascii(Models::cube(), "first") + Models::ascii(Models::cube({2, 0, 0}), "second")
                          << QStringLiteral("ascii") << QStringLiteral("\"first\", \"second\"");
    QByteArray binary = Models::binary(Models::cube());
    binary.replace(0, 10, "solid part");
    QTest::newRow("binary, its header begun as a solid line") << binary << QStringLiteral("binary") << QString();
}

// The format and the solid names are the loaded version's, not the file's
// on disk when the panel opens: here the file is gone by then.
void tst_InfoPanel::tellsWhatTheLoadRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, solids);
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("part.stl"));
    QVERIFY(FixtureFile::write(path, bytes));
    open(path);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::remove(path));

    QTest::keyClick(window.get(), Qt::Key_I);
    QTRY_VERIFY(!value(panel, "facets").isEmpty());
    QCOMPARE(value(panel, "format"), format);
    QCOMPARE(value(panel, "solids"), solids);
}

// At the launcher's window size the panel takes a corner, not the view,
// with long figures: a part far from the origin and a thousand facets.
void tst_InfoPanel::leavesTheModelInSight()
{
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("far.stl"));
    std::vector<STL_Facet> far;
    for (int i = 0; i < 84; ++i)
        far = Models::both(far, Models::cube({123456.789 + 2.5 * i, -987654.321, 555555.5}));
    QVERIFY(FixtureFile::write(path, Models::ascii(far, "a part far from the origin")));
    open(path);
    if (QTest::currentTestFailed())
        return;
    window->resize(960, 640);
    QTest::keyClick(window.get(), Qt::Key_I);
    QTRY_COMPARE(value(panel, "facets"), QStringLiteral("1008"));
    QVERIFY2(panel->width() <= 0.30 * 960 && panel->height() <= 0.35 * 640,
             qPrintable(QStringLiteral("%1 x %2").arg(panel->width()).arg(panel->height())));
}

QTEST_MAIN(tst_InfoPanel)
#include "tst_info_panel.moc"
