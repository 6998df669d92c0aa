// The desktop's ways in: drops from a file manager, the busy pointer.

#include "gl_item.h"
#include "gl_item_probe.h"
#include "mainwindow.h"
#include "message_catcher.h"
#include "stl_writer.h"
#include "view_text.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

const QByteArray OneFacet = StlWriter::ascii({{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 0, 1}}}, "start");

const QByteArray TwoFacets = StlWriter::ascii({{{{0, 0, 0}, {20, 0, 0}, {0, 20, 0}}, {0, 0, 1}},
                                               {{{0, 0, 0}, {0, 20, 0}, {20, 0, 0}}, {0, 0, -1}}},
                                              "dropped");

// Closed before its third vertex: the reader rejects it.
const QByteArray Rejected =
    "solid broken\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 20 0 0\n"
    "    endloop\n"
    "  endfacet\n"
    "endsolid broken\n";

// A camera no preset gives, so a preset applied by mistake shows.
void moveCameraOffPreset(GL_Item* view)
{
    view->FrontView();
    GL_ItemProbe::setPan(*view, 0.25f, -0.5f);
    GL_ItemProbe::setZoom(*view, 0.5f);
}

const QString OffPresetCamera = QStringLiteral("angles 0,0,0 pan 0.25,-0.5 zoom 0.5");
const QString IsometricCamera = ViewText::preset(Scene::Isometric);

// What one step of a drag did: refused, or taken as which action.
QString outcome(const QDropEvent& event)
{
    if (!event.isAccepted())
        return QStringLiteral("refused");
    switch (event.dropAction()) {
    case Qt::CopyAction:
        return QStringLiteral("copy");
    case Qt::MoveAction:
        return QStringLiteral("move");
    case Qt::LinkAction:
        return QStringLiteral("link");
    default:
        return QStringLiteral("action %1").arg(event.dropAction());
    }
}

// Enters, moves over and drops on target at pos, as the windowing system
// does for a drag that comes from another program.
QString dragAndDrop(QObject* target, const QPoint& pos, const QMimeData* data, Qt::DropActions actions,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, modifiers);
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, modifiers);
    QDropEvent drop(pos, actions, data, Qt::LeftButton, modifiers);
    QStringList steps;
    for (QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
        QApplication::sendEvent(target, event);
        steps << outcome(*event);
    }
    return steps.join(QStringLiteral(", "));
}

// The override cursor's shape, or -1 when none is set.
int overrideShape()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

}  // namespace

class tst_Desktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragsAreTakenOrRefused_data();
    void dragsAreTakenOrRefused();
    void aDragFromTheDesktopOverTheViewReachesTheWindow();
    void everyLoadShowsTheBusyPointer_data();
    void everyLoadShowsTheBusyPointer();

private:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QUrl url(const char* name) const { return QUrl::fromLocalFile(path(name)); }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    GL_Item* view = nullptr;
};

void tst_Desktop::initTestCase()
{
    QVERIFY(dir.isValid());
    const struct {
        const char* name;
        const QByteArray& bytes;
    } fixtures[] = {
        {"start.stl", OneFacet},
        {"model.stl", TwoFacets},
        {"upper.STL", TwoFacets},
        {"model.txt", TwoFacets},
        {"model.stl.txt", TwoFacets},
        {"broken.stl", Rejected},
    };
    for (const auto& fixture : fixtures) {
        QFile file(path(fixture.name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(fixture.bytes), qint64(fixture.bytes.size()));
    }
}

// A shown window whose view holds the one-facet model and a camera off every
// preset, so both a load and a preset show.
void tst_Desktop::init()
{
    window = std::make_unique<MainWindow>();
    QCOMPARE(overrideShape(), -1);  // the start-up load has put the pointer back
    window->resize(400, 300);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    view = window->findChild<GL_Item*>(QStringLiteral("PanelGL"));
    QVERIFY(view);
    QVERIFY2(view->isValid(), "the view has no valid OpenGL context");
    QVERIFY(view->Load_From_File(path("start.stl")));
    moveCameraOffPreset(view);
}

void tst_Desktop::cleanup()
{
    window.reset();
    view = nullptr;
}

void tst_Desktop::dragsAreTakenOrRefused_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("actions");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("facets");

    // What file managers offer for a file: copy, move or link.
    const int offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const int none = Qt::NoModifier;

    QTest::newRow("one local .stl file is taken and loaded")
        << QList<QUrl>{url("model.stl")} << QString() << offered << none << true << 2;
    QTest::newRow("the suffix matches in any letter case")
        << QList<QUrl>{url("upper.STL")} << QString() << offered << none << true << 2;
    QTest::newRow("a drag offering only a copy is taken")
        << QList<QUrl>{url("model.stl")} << QString() << int(Qt::CopyAction) << none << true << 2;
    // Shift proposes a move; taking it would let the source delete the file.
    QTest::newRow("a drag proposing a move is taken as a copy")
        << QList<QUrl>{url("model.stl")} << QString() << offered << int(Qt::ShiftModifier) << true << 2;
    QTest::newRow("a file the reader rejects is taken and leaves the model")
        << QList<QUrl>{url("broken.stl")} << QString() << offered << none << true << 1;
    QTest::newRow("two .stl files are refused")
        << QList<QUrl>{url("model.stl"), url("upper.STL")} << QString() << offered << none << false << 1;
    QTest::newRow("a file with another suffix is refused")
        << QList<QUrl>{url("model.txt")} << QString() << offered << none << false << 1;
    QTest::newRow(".stl inside the name is no suffix")
        << QList<QUrl>{url("model.stl.txt")} << QString() << offered << none << false << 1;
    QTest::newRow("a remote .stl file is refused")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/model.stl"))} << QString() << offered << none << false << 1;
    // The same path on another machine is not this file; localhost is this machine.
    const auto onHost = [&](const char* host) {
        QUrl local = url("model.stl");
        local.setHost(QString::fromLatin1(host));
        return QList<QUrl>{local};
    };
    QTest::newRow("a file:// URL of another host is refused")
        << onHost("elsewhere") << QString() << offered << none << false << 1;
    QTest::newRow("a file:// URL of localhost is taken") << onHost("localhost") << QString() << offered << none << true << 2;
    QTest::newRow("text naming a model is refused")
        << QList<QUrl>() << path("model.stl") << offered << none << false << 1;
    // With only a move offered there is no safe way to take it.
    QTest::newRow("a drag that may only move the file is refused")
        << QList<QUrl>{url("model.stl")} << QString() << int(Qt::MoveAction) << none << false << 1;
}

// Over the view, as a user drops: the view accepts no drops, so the window must.
void tst_Desktop::dragsAreTakenOrRefused()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(int, actions);
    QFETCH(int, modifiers);
    QFETCH(bool, taken);
    QFETCH(int, facets);

    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);

    MessageCatcher capture;
    const QString steps = dragAndDrop(view, view->rect().center(), &data, Qt::DropActions(actions),
                                      Qt::KeyboardModifiers(modifiers));
    const QStringList messages = capture.debug + capture.other;

    QCOMPARE(steps, taken ? QStringLiteral("copy, copy, copy") : QStringLiteral("refused, refused, refused"));
    QCOMPARE(int(view->STL_Volume->Solid.size()), facets);
    // As "Open a file" after its dialog: the isometric preset whatever the load gave.
    QCOMPARE(ViewText::camera(*view), taken ? IsometricCamera : OffPresetCamera);
    // The debug line belongs to the menu entry alone.
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

// The windowing system hands a drag to the top-level window, which finds the
// widget under the pointer: the view, whose parents are searched for a taker.
void tst_Desktop::aDragFromTheDesktopOverTheViewReachesTheWindow()
{
    QMimeData data;
    data.setUrls({url("model.stl")});
    const QPoint overView = view->mapTo(window.get(), view->rect().center());
    QCOMPARE(window->childAt(overView), static_cast<QWidget*>(view));

    const QString steps = dragAndDrop(window->windowHandle(), overView, &data, Qt::CopyAction | Qt::MoveAction);

    QCOMPARE(steps, QStringLiteral("copy, copy, copy"));
    QCOMPARE(int(view->STL_Volume->Solid.size()), 2);
    QCOMPARE(ViewText::camera(*view), IsometricCamera);
}

void tst_Desktop::everyLoadShowsTheBusyPointer_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("byMenu");

    QTest::newRow("a dropped model") << path("model.stl") << false;
    QTest::newRow("a dropped file the reader rejects") << path("broken.stl") << false;
    QTest::newRow("a model chosen through the Open entry") << path("model.stl") << true;
}

// The isometric preset ends every load and redraws while the load's pointer
// is still up, so its rotation signal shows what the pointer was.
void tst_Desktop::everyLoadShowsTheBusyPointer()
{
    QFETCH(QString, file);
    QFETCH(bool, byMenu);

    QList<int> shapes;
    connect(view, &GL_Item::xRotationChanged, this, [&shapes] { shapes << overrideShape(); });

    if (byMenu) {
        // Without a window manager the dialog's focus request draws an X
        // error, which says nothing about the program.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.warning=false"));
        QTimer choose;
        connect(&choose, &QTimer::timeout, &choose, [&file] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept();  // protected in QFileDialog
            }
        });
        choose.start(10);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Opening file  \"%1\" ").arg(file)));
        window->handleOpenFile();
        QLoggingCategory::setFilterRules(QString());
    } else {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QCOMPARE(dragAndDrop(view, view->rect().center(), &data, Qt::CopyAction), QStringLiteral("copy, copy, copy"));
    }

    QCOMPARE(shapes, QList<int>{Qt::WaitCursor});
    QCOMPARE(overrideShape(), -1);
}

QTEST_MAIN(tst_Desktop)
#include "tst_desktop.moc"
