// The main window: its widgets and menus, the timer, opening, dropping,
// following and the marks of a reload.

#include "mainwindow.h"

#include "background_load.h"
#include "file_names.h"
#include "gl_item.h"
#include "info_panel.h"
#include "keys.h"
#include "keys_panel.h"
#include "load_bar.h"
#include "model_diff.h"
#include "picking.h"

#include <QApplication>
#include <QCollator>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <exception>
#include <new>

namespace {

// Shows the busy pointer for as long as it lives, however its scope is left.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

void warnNotLoaded(const QString& fileName, const QString& why)
{
    qWarning().noquote() << QStringLiteral("tessaro: cannot load \"%1\": %2").arg(FileNames::shown(fileName), why);
}

// The one local .stl file the drag carries, or an empty name for anything
// else. A drag that cannot be taken as a copy is refused too: accepting a
// move would let the source delete the user's file.
QString draggedModel(const QDropEvent* event)
{
    if (!(event->possibleActions() & Qt::CopyAction))
        return QString();
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1)
        return QString();
    // A remote URL has no local name, so it fails the suffix test too.
    const QString fileName = FileNames::fromUrl(urls.first());
    if (!fileName.endsWith(QLatin1String(".stl"), Qt::CaseInsensitive))
        return QString();
    return fileName;
}

// Accepts the drag as a copy when it carries a model, refuses it otherwise;
// returns the model's name, empty when refused.
QString acceptDraggedModel(QDropEvent* event)
{
    const QString fileName = draggedModel(event);
    if (fileName.isEmpty()) {
        event->ignore();
    } else {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    return fileName;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(StartOptions(), parent)
{
}

MainWindow::MainWindow(const StartOptions& options, QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    buildWindow(options);
    // A missing start-up model is not waited for.
    const QString startModel = QStringLiteral("Axis.STL");
    modelFile = QFileInfo(startModel).absoluteFilePath();
    if (loadModel(startModel))
        followModel(startModel);
    awaitingShownSize = options.fit;
}

MainWindow::MainWindow(const QString& fileName, const StartOptions& options, QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags())
{
    buildWindow(options);
    // Shown empty at once; a big model's frames then come only once the
    // window's size is in force, so the first of them is the right one.
    myGL_Item->IsometricView();
    awaitingShownSize = true;
    deferredFile = fileName;
    // Read where it was named, whatever happens to the working directory.
    deferredPath = fileName.isEmpty() ? fileName : QFileInfo(fileName).absoluteFilePath();
    modelFile = deferredPath;
    // Off the window's thread the file is read while the window comes up.
    if (background && !fileName.isNull()) {
        startLoad(deferredPath, namedFile());
        startLoading = true;
    }
}

// A user at a shell learns why the view stays empty; the file is followed
// all the same, since it may not be written yet.
MainWindow::LoadRequest MainWindow::namedFile() const
{
    LoadRequest named;
    named.warnAs = deferredFile;
    named.followAnyway = true;
    return named;
}

// The user's own choice wins over a named file not yet shown: its load is
// given up, or what it read is dropped.
void MainWindow::cancelStart()
{
    awaitingShownSize = false;
    deferredFile.clear();
    deferredPath.clear();
    if (!startLoading)
        return;
    startLoading = false;
    if (!startRead) {
        cancelLoad();
        return;
    }
    startRead.reset();
    background->takeFacets();
    background->takeSolids();
    endLoad();
}

void MainWindow::startOnceShown()
{
    const QString fileName = deferredFile;
    const QString path = deferredPath;
    const LoadRequest named = namedFile();
    const bool loadingAlready = startLoading;
    const std::optional<StartRead> read = std::move(startRead);
    startLoading = false;
    startRead.reset();
    cancelStart();
    if (fileName.isNull()) {
        myGL_Item->FitView();
        return;
    }
    if (read)
        loadEnded(read->fileName, read->result);
    else if (!loadingAlready)
        openModel(path, named);
}

void MainWindow::buildWindow(const StartOptions& options)
{
    centralWidget = new QWidget(this);
    gridLayoutWidget = new QWidget(centralWidget);
    gridLayoutWidget->setGeometry(0, 0, width(), height());
    gridLayout = new QGridLayout(gridLayoutWidget);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    myGL_Item = new GL_Item(gridLayoutWidget);
    myGL_Item->setObjectName(QStringLiteral("PanelGL"));
    myGL_Item->setGeometry(0, 0, width(), height());
    gridLayout->addWidget(myGL_Item, 0, 0, 1, 1);
    setCentralWidget(centralWidget);

    infoPanel = new InfoPanel(gridLayoutWidget);
    // The panel lies over the view at the same place in both, the layout
    // widget's corner: the view hands it the picture there.
    connect(infoPanel, &InfoPanel::covers, myGL_Item, [this](const QRect& area) {
        myGL_Item->setUnderlay(area);
        if (!area.isEmpty())
            myGL_Item->updateGL();
    });
    connect(myGL_Item, &GL_Item::underlayDrawn, infoPanel, &InfoPanel::showThrough);
    // Told once the frame is on its way, so that measuring never holds it.
    connect(myGL_Item, &GL_Item::frameDrawn, infoPanel, &InfoPanel::pictureDrawn, Qt::QueuedConnection);
    // The named file is drawn from the window's first frame at its shown
    // size on, not from the timer's next tick.
    connect(myGL_Item, &GL_Item::frameDrawn, this, &MainWindow::startIfShown, Qt::QueuedConnection);
    keysPanel = new KeysPanel(gridLayoutWidget);
    background = options.backgroundLoad ? new BackgroundLoad(this) : nullptr;
    loadBar = background ? new LoadBar(myGL_Item, gridLayoutWidget) : nullptr;
    if (background) {
        connect(background, &BackgroundLoad::progressed, loadBar, &LoadBar::progress);
        connect(background, &BackgroundLoad::finished, this, &MainWindow::loadEnded);
    }
    buildMenusAndKeys();

    // Parented, so the window releases it.
    timer = new QTimer(this);
    connect(timer, SIGNAL(timeout()), this, SLOT(onTimer()));
    timer->start(25);

    setAcceptDrops(true);

    myGL_Item->setFitting(options.fit);
    myGL_Item->setResting(options.redrawOnChange);
    myGL_Item->setWindingNormals(options.launcherWay);
    myGL_Item->setFastDraw(options.fastDraw);
    titled = options.launcherWay;
    comparisons = 0;
    awaitingShownSize = false;
    showingChanges = options.showChanges;

    follower = options.follow
                   ? new Follower([this](const QString& fileName, QString* why) { return reloadModel(fileName, why); },
                                              this)
                   : nullptr;
}

// The menus in the table's order, each entry with its shortcut, and the
// keys that have no entry as shortcuts of the window.
void MainWindow::buildMenusAndKeys()
{
    QMenu* menu = nullptr;
    for (const Keys::Key* key = Keys::begin(); key != Keys::end(); ++key) {
        QObject* receiver = receiverOf(key->receiver);
        if (key->menu == nullptr) {
            connect(new QShortcut(QKeySequence(QString::fromLatin1(key->sequence)), this), SIGNAL(activated()),
                    receiver, key->slot);
            continue;
        }
        const QString title = QString::fromLatin1(key->menu);
        if (menu == nullptr || menu->title() != title)
            menu = menuBar()->addMenu(title);
        if (key->separatorBefore)
            menu->addSeparator();
        // The menus' shortcut strings go through tr, as their only words do.
        const QKeySequence sequence = *key->sequence != '\0' ? QKeySequence(tr(key->sequence)) : QKeySequence();
        menu->addAction(QString::fromLatin1(key->entry), receiver, key->slot, sequence);
    }
}

QObject* MainWindow::receiverOf(Keys::Receiver receiver)
{
    switch (receiver) {
    case Keys::Receiver::Window:
        return this;
    case Keys::Receiver::Application:
        return QCoreApplication::instance();
    case Keys::Receiver::View:
        return myGL_Item;
    case Keys::Receiver::Picking:
        return myGL_Item->picking();
    case Keys::Receiver::MeasuresPanel:
        return infoPanel;
    case Keys::Receiver::KeysPanel:
        return keysPanel;
    }
    return this;
}

// Escape takes away one thing at a time, the one the user looks at first.
void MainWindow::escape()
{
    if (background && background->running())
        cancelLoad();
    else if (keysPanel->isVisible())
        keysPanel->hide();
    else if (isFullScreen())
        switchFullScreen();
    else if (!myGL_Item->picking()->clear())
        clearMarks();
}

void MainWindow::clearMarks()
{
    stopMarking();
    myGL_Item->clearMarks();
}

// The screen's geometry is asked for too: a window manager that knows no
// full-screen state leaves the window as it was.
void MainWindow::switchFullScreen()
{
    if (isFullScreen()) {
        showNormal();
        setGeometry(normalPlace);
        return;
    }
    normalPlace = geometry();
    // Before the state: a new geometry ends a full screen.
    setGeometry(screen()->geometry());
    showFullScreen();
}

// The picture as the view shows it, the part below the menu bar, at its
// device pixels; a write that fails says so on standard error.
void MainWindow::savePicture()
{
    const QFileInfo model(modelFile);
    const QString proposed = model.absoluteDir().filePath(model.completeBaseName() + QStringLiteral(".png"));
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Save the picture"), proposed,
                                                          QStringLiteral("*.png"));
    if (fileName.isEmpty())
        return;
    const QImage picture = myGL_Item->visiblePicture();
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit())
        return;
    const QString reason = file.error() == QFileDevice::NoError ? QStringLiteral("cannot encode the picture")
                                                                : file.errorString();
    qWarning().noquote() << QStringLiteral("tessaro: cannot write \"%1\": %2").arg(FileNames::shown(fileName), reason);
}

void MainWindow::previousFile()
{
    browse(-1);
}

void MainWindow::nextFile()
{
    browse(+1);
}

// The model files of the model's folder in a file manager's order; from
// the model's place the first one that loads, each one that does not with
// its line. Past the first or the last nothing happens.
void MainWindow::browse(int step)
{
    if (modelFile.isEmpty())
        return;
    const QFileInfo model(modelFile);
    QDir folder = model.absoluteDir();
    folder.setNameFilters({QStringLiteral("*.stl")});
    folder.setFilter(QDir::Files | QDir::Readable | QDir::Hidden);
    QStringList names = folder.entryList();
    // The C locale's collator compares code points alone; a file manager
    // still orders numbers as numbers there.
    QCollator order(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    order.setNumericMode(true);
    order.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int by = order.compare(a, b);
        return by != 0 ? by < 0 : a < b;
    });
    // The model's own place, or where it would stand if it is gone.
    const QString own = model.fileName();
    int at = int(std::lower_bound(names.begin(), names.end(), own, [&](const QString& a, const QString& b) {
                     const int by = order.compare(a, b);
                     return by != 0 ? by < 0 : a < b;
                 }) - names.begin());
    const bool present = at < names.size() && names.at(at) == own;
    if (!present && step > 0)
        --at;
    LoadRequest walk;
    for (int i = at + step; i >= 0 && i < names.size(); i += step)
        walk.next << folder.filePath(names.at(i));
    openFirstOf(walk);
}

// Loads the model's file again now, keeping the camera.
void MainWindow::reloadFile()
{
    if (modelFile.isEmpty())
        return;
    LoadRequest again;
    again.reload = true;
    again.warnAs = modelFile;
    if (background) {
        startLoad(modelFile, again);
        return;
    }
    QString why;
    if (reloadNow(modelFile, &why) == Follower::Loaded::No)
        warnNotLoaded(modelFile, why);
}

// Opens a file as a drop does: the preset, the marks cleared, followed in
// place of the old one. Off the window's thread when loads run there.
void MainWindow::openModel(const QString& fileName, const LoadRequest& request)
{
    cancelStart();
    if (background) {
        startLoad(fileName, request);
        return;
    }
    openEnded(fileName, loadModel(fileName), request);
}

// A file that does not load says why when asked to, and the next one of a
// walk through the folder is tried.
void MainWindow::openEnded(const QString& fileName, const STLRead::Result& loaded, const LoadRequest& request)
{
    if (loaded || request.followAnyway)
        followModel(fileName);
    if (loaded)
        return;
    if (!request.warnAs.isNull())
        warnNotLoaded(request.warnAs, STLRead::describe(loaded));
    openFirstOf(request);
}

// The next file of a walk through the folder, each named when it fails.
void MainWindow::openFirstOf(LoadRequest walk)
{
    if (walk.next.isEmpty())
        return;
    const QString first = walk.next.takeFirst();
    walk.warnAs = first;
    openModel(first, walk);
}

// The window goes on drawing and answering; the bar shows if the load runs
// for long. A newer load takes the place of the one under way.
void MainWindow::startLoad(const QString& fileName, const LoadRequest& request)
{
    loading = request;
    background->start(fileName);
    loadBar->begin(fileName);
    setCursor(Qt::BusyCursor);
}

void MainWindow::cancelLoad()
{
    background->cancel();
    endLoad();
}

void MainWindow::endLoad()
{
    loading = LoadRequest();
    loadBar->end();
    unsetCursor();
}

// The new facets take the old ones' place in one step, with the rules of a
// load on the window's thread.
void MainWindow::loadEnded(const QString& fileName, const STLRead::Result& loaded)
{
    // The named file waits to be drawn at the window's shown size.
    if (startLoading && awaitingShownSize) {
        startRead = StartRead{fileName, loaded};
        return;
    }
    const LoadRequest request = loading;
    endLoad();
    const QStringList solids = background->takeSolids();
    if (!request.reload) {
        clearMarks();
        if (loaded)
            myGL_Item->replaceModel(background->takeFacets());
        modelOpened(fileName, loaded, solids);
        // Drawn as it ends, by a frame already asked for if there is one:
        // the timer's next tick would only delay it.
        if (loaded) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            if (myGL_Item->frameWanted())
                myGL_Item->updateGL();
        }
        openEnded(fileName, loaded, request);
        return;
    }
    const bool framed = myGL_Item->framedAsLeft();
    std::vector<STL_Facet> before;
    if (loaded) {
        stopMarking();
        myGL_Item->replaceModel(background->takeFacets(), showingChanges ? &before : nullptr);
    }
    QString why;
    const Follower::Loaded answer = modelReloaded(fileName, loaded, framed, &before, solids, &why);
    if (request.followerAsked && follower)
        follower->loadEnded(answer, why);
    if (answer == Follower::Loaded::No && !request.warnAs.isNull())
        warnNotLoaded(request.warnAs, why);
}

// The launcher's way names the model in the window's title.
void MainWindow::showModelName()
{
    if (titled)
        setWindowTitle(QStringLiteral("%1 - Tessaro").arg(FileNames::shown(QFileInfo(modelFile).fileName())));
}

void MainWindow::followModel(const QString& fileName)
{
    if (follower)
        follower->follow(fileName);
}

// The comparison reads the view's model.
MainWindow::~MainWindow()
{
    stopMarking();
}

void MainWindow::resizeEvent(QResizeEvent*)
{
    myGL_Item->resize(width(), height());
    gridLayoutWidget->setGeometry(0, 0, width(), height());
}

void MainWindow::handleOpenFile()
{
    cancelStart();
    // In the folder of the model on screen.
    const QString folder = modelFile.isEmpty() ? QString() : QFileInfo(modelFile).absolutePath();
    const QString FileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open a STL model"), folder, tr("*.stl"));
    // One line as it always read: the name quoted, a trailing space kept.
    qDebug().noquote().nospace()
        << QStringLiteral("Opening file  \"") + FileName + QStringLiteral("\" ");
    openModel(FileName, LoadRequest());
}

// The view accepts no drops of its own, so drags over it reach the window.
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    acceptDraggedModel(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    acceptDraggedModel(event);
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString fileName = acceptDraggedModel(event);
    if (fileName.isEmpty())
        return;
    openModel(fileName, LoadRequest());
}

// Every load ends in the isometric preset, whatever it gave. Another file
// is no change of the one followed: it clears the marks.
STLRead::Result MainWindow::loadModel(const QString& fileName)
{
    const BusyCursor busy;
    clearMarks();
    QStringList solids;
    const STLRead::Result loaded = myGL_Item->Load(fileName, nullptr, &solids);
    modelOpened(fileName, loaded, solids);
    return loaded;
}

void MainWindow::modelOpened(const QString& fileName, const STLRead::Result& loaded, const QStringList& solids)
{
    if (loaded) {
        myGL_Item->picking()->clear();
        infoPanel->modelLoaded(fileName, &myGL_Item->STL_Volume->Solid, loaded.binary, solids);
        modelFile = QFileInfo(fileName).absoluteFilePath();
        showModelName();
    }
    myGL_Item->IsometricView();
}

// The follower's reload: off the window's thread when loads run there, its
// answer given when it ends. An open under way is the user's own choice and
// is not given up for a version of the file it replaces.
Follower::Loaded MainWindow::reloadModel(const QString& fileName, QString* why)
{
    if (!background)
        return reloadNow(fileName, why);
    if (background->running() && !loading.reload)
        return Follower::Loaded::Later;
    LoadRequest followed;
    followed.reload = true;
    followed.followerAsked = true;
    startLoad(fileName, followed);
    return Follower::Loaded::Later;
}

Follower::Loaded MainWindow::reloadNow(const QString& fileName, QString* why)
{
    const BusyCursor busy;
    std::vector<STL_Facet> before;
    QStringList solids;
    // With --fit, a camera the user has not moved frames the new version too.
    const bool framed = myGL_Item->framedAsLeft();
    stopMarking();
    const STLRead::Result loaded = myGL_Item->Load(fileName, showingChanges ? &before : nullptr, &solids);
    return modelReloaded(fileName, loaded, framed, &before, solids, why);
}

// A rewritten file keeps the camera the user left, and is drawn at once, not
// at the next tick of the timer.
Follower::Loaded MainWindow::modelReloaded(const QString& fileName, const STLRead::Result& loaded, bool framed,
                                           std::vector<STL_Facet>* before, const QStringList& solids, QString* why)
{
    if (!loaded) {
        *why = STLRead::describe(loaded);
        return Follower::Loaded::No;
    }
    if (framed)
        myGL_Item->FitView();
    myGL_Item->picking()->modelReloaded(myGL_Item->STL_Volume->Solid);
    // The marks of the version replaced do not fit this one; its own follow.
    // An emptied version shows the empty view; the follower's own line says so.
    if (showingChanges) {
        myGL_Item->clearMarks();
        if (!myGL_Item->STL_Volume->Solid.empty())
            markLater(std::move(*before));
    }
    infoPanel->modelLoaded(fileName, &myGL_Item->STL_Volume->Solid, loaded.binary, solids);
    myGL_Item->updateGL();
    return myGL_Item->STL_Volume->Solid.empty() ? Follower::Loaded::NoFacets : Follower::Loaded::Facets;
}

// The new version is drawn first; its marks come once the comparison, on a
// thread of its own, is done, unless another model came meanwhile. Nothing
// replaces the view's model while the comparison reads it (stopMarking).
void MainWindow::markLater(std::vector<STL_Facet> before)
{
    markedBefore = std::move(before);
    const quint64 comparison = comparisons;
    const std::vector<STL_Facet>* after = &myGL_Item->STL_Volume->Solid;
    try {
        marking = std::thread([this, comparison, after] {
            const ModelDiff::Marks marks = ModelDiff::marksOf(markedBefore, *after);
            try {
                QMetaObject::invokeMethod(this, [this, comparison, marks] { showMarks(comparison, marks); },
                                          Qt::QueuedConnection);
            } catch (const std::bad_alloc&) {
                // No memory to tell the window: the version stays unmarked.
            }
        });
    } catch (const std::exception&) {
        // No thread, or no memory for one: compared here.
        showMarks(comparison, ModelDiff::marksOf(markedBefore, *after));
    }
}

void MainWindow::stopMarking()
{
    if (marking.joinable())
        marking.join();
    ++comparisons;
    std::vector<STL_Facet>().swap(markedBefore);
}

// The marks are drawn at once, the frame after the version's own.
void MainWindow::showMarks(quint64 comparison, const ModelDiff::Marks& given)
{
    if (comparison != comparisons)
        return;  // a stale comparison, of a model since replaced
    if (marking.joinable())
        marking.join();
    std::vector<STL_Facet>().swap(markedBefore);
    ModelDiff::Marks marks = given;
    const QString name = FileNames::shown(follower ? follower->followed() : modelFile);
    switch (marks.outcome) {
    case ModelDiff::Marks::Outcome::NoMemory:
        qWarning().noquote() << QStringLiteral("tessaro: \"%1\": not enough memory to mark what changed").arg(name);
        break;
    case ModelDiff::Marks::Outcome::Everywhere:
        qWarning().noquote() << QStringLiteral("tessaro: \"%1\": changed everywhere; nothing marked").arg(name);
        break;
    case ModelDiff::Marks::Outcome::Marked: {
        const std::size_t added = marks.added.size();
        qWarning().noquote() << QStringLiteral("tessaro: \"%1\": %2 %3 new, %4 gone")
                                    .arg(name)
                                    .arg(added)
                                    .arg(added == 1 ? QStringLiteral("facet") : QStringLiteral("facets"))
                                    .arg(marks.gone.size());
        break;
    }
    }
    myGL_Item->setMarks(std::move(marks.added), std::move(marks.gone));
    myGL_Item->updateGL();
}

void MainWindow::handleAbout()
{
    QMessageBox::information(
        this, QStringLiteral("About Tessaro"),
        QStringLiteral("Tessaro, a viewer for 3-D surface models in STL files.\n"
                       "Version %1\n"
                       "Free software under the MIT licence.\n"
                       "Copyright (c) 2026 the Tessaro developers.")
            .arg(QStringLiteral(TESSARO_VERSION)),
        QMessageBox::Ok, QMessageBox::NoButton);
}

// The window is shown at its own size first and takes the size asked of its
// system window (-geometry, say) only when the server confirms it: a frame
// drawn before then is not at the shown size.
bool MainWindow::shownAtItsSize() const
{
    const QWindow* system = windowHandle();
    return system && system->geometry().size() == size() && myGL_Item->isVisible()
           && myGL_Item->drewAtCurrentSize();
}

void MainWindow::onTimer()
{
    // A saved version about to load is drawn as soon as it has: a frame of
    // the old model in between would only delay it.
    const bool reloadDue = follower && follower->reloadDue();
    if (!reloadDue && myGL_Item->frameWanted())
        myGL_Item->updateGL();
    startIfShown();
}

void MainWindow::startIfShown()
{
    if (awaitingShownSize && shownAtItsSize())
        startOnceShown();
}
