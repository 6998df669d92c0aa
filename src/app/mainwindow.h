// The main window: menus, the repaint timer, opening, dropping and
// following the model's file.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include "STLFacet.h"
#include "STLResult.h"
#include "follower.h"
#include "keys.h"
#include "start_options.h"

#include <optional>
#include <thread>
#include <vector>

namespace ModelDiff {
struct Marks;
}

class BackgroundLoad;
class GL_Item;
class InfoPanel;
class KeysPanel;
class LoadBar;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QGridLayout;
class QResizeEvent;
class QTimer;

// The main window: menus around the view, the timer that repaints it, and
// the drop target for a model file.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Starts with "Axis.STL" from the working directory, silently when absent.
    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(const StartOptions& options, QWidget* parent = nullptr);
    // Starts with the model named on the command line in place of "Axis.STL":
    // empty at first, the file drawn once the window is shown at its size and
    // read meanwhile (off the window's thread; on it, once shown, where loads
    // run there); one warning names it when it does not load. It is followed either way: the
    // viewer may be started before the file is first written.
    explicit MainWindow(const QString& fileName, const StartOptions& options = StartOptions(),
                        QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void handleOpenFile();
    void handleAbout();
    void onTimer();

private slots:
    void escape();
    void clearMarks();
    void switchFullScreen();
    void savePicture();
    void previousFile();
    void nextFile();
    void reloadFile();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A load the window starts off its thread, and what its end does.
    struct LoadRequest {
        bool reload = false;         // keeps the camera and marks the changes
        bool followerAsked = false;  // the follower waits for its answer
        QString warnAs;              // a failure says so on standard error, naming it so
        bool followAnyway = false;   // the named file: followed even when it does not load
        QStringList next;            // browsing: the files to try when it does not load
    };

    void buildWindow(const StartOptions& options);
    void buildMenusAndKeys();
    QObject* receiverOf(Keys::Receiver receiver);
    STLRead::Result loadModel(const QString& fileName);
    void modelOpened(const QString& fileName, const STLRead::Result& loaded, const QStringList& solids);
    Follower::Loaded reloadModel(const QString& fileName, QString* why);
    Follower::Loaded reloadNow(const QString& fileName, QString* why);
    Follower::Loaded modelReloaded(const QString& fileName, const STLRead::Result& loaded, bool framed,
                                   std::vector<STL_Facet>* before, const QStringList& solids, QString* why);
    void openModel(const QString& fileName, const LoadRequest& request);
    void openEnded(const QString& fileName, const STLRead::Result& loaded, const LoadRequest& request);
    void openFirstOf(LoadRequest walk);
    void startLoad(const QString& fileName, const LoadRequest& request);
    void loadEnded(const QString& fileName, const STLRead::Result& loaded);
    void cancelLoad();
    void endLoad();
    void markLater(std::vector<STL_Facet> before);
    void showMarks(quint64 comparison, const ModelDiff::Marks& marks);
    void stopMarking();
    void followModel(const QString& fileName);
    void browse(int step);
    void showModelName();
    bool shownAtItsSize() const;
    LoadRequest namedFile() const;
    void startIfShown();
    void startOnceShown();
    void cancelStart();

    QTimer* timer;
    QGridLayout* gridLayout;
    QWidget* gridLayoutWidget;
    QWidget* centralWidget;
    GL_Item* myGL_Item;
    Follower* follower;  // none when following is off
    bool showingChanges;
    InfoPanel* infoPanel;
    KeysPanel* keysPanel;
    BackgroundLoad* background;  // none when every load runs on the window's thread
    LoadBar* loadBar;
    LoadRequest loading;         // of the load under way in the background
    // The comparison of a reload's two versions, on a thread of its own: the
    // version before, and a count that tells a stale comparison.
    std::thread marking;
    std::vector<STL_Facet> markedBefore;
    quint64 comparisons;
    bool titled;        // the title names the model's file
    QString modelFile;  // the file of the model on screen, or the one named
    QRect normalPlace;  // the window's place before full screen
    // The start waits for a frame drawn at the window's shown size: the file
    // named on the command line loads then, and --fit frames then.
    bool awaitingShownSize;
    QString deferredFile;  // as named, for the message
    QString deferredPath;
    // Its load, begun with the window, and what it read if it ended first.
    struct StartRead {
        QString fileName;
        STLRead::Result result;
    };
    bool startLoading = false;
    std::optional<StartRead> startRead;
};

#endif  // MAINWINDOW_H
