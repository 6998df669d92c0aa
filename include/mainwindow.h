#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

class GL_Item;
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
    // Starts with the model named on the command line in place of "Axis.STL";
    // one warning names it when it does not load.
    explicit MainWindow(const QString& FileName, QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void handleOpenFile();
    void handleAbout();
    void onTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildWindow();
    bool loadModel(const QString& FileName);

    QTimer* timer;
    QGridLayout* gridLayout;
    QWidget* gridLayoutWidget;
    QWidget* centralWidget;
    GL_Item* myGL_Item;
};

#endif  // MAINWINDOW_H
