#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

class GL_Item;
class QGridLayout;
class QResizeEvent;
class QTimer;

// The main window: menus around the view, and the timer that repaints it.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    void handleOpenFile();
    void handleAbout();
    void onTimer();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTimer* timer;
    QGridLayout* gridLayout;
    QWidget* gridLayoutWidget;
    QWidget* centralWidget;
    GL_Item* myGL_Item;
};

#endif  // MAINWINDOW_H
