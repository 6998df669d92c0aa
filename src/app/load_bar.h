// LoadBar: how far a load in the background has come, along the bottom of
// the view.
#ifndef LOAD_BAR_H
#define LOAD_BAR_H

#include <QString>
#include <QWidget>

class QTimer;

// A thin bar over the bottom of the part of the view that can be seen: the
// name of the file that loads and the fraction read, drawn as a bar and in
// figures. It shows only once a load has run for a while, so a short one
// never flickers.
class LoadBar : public QWidget {
    Q_OBJECT

public:
    // Hidden at first; `view` is the widget it lies over, a child of `parent`.
    LoadBar(QWidget* view, QWidget* parent);

    // A load of this file began: the bar shows if it still runs after 300 ms.
    void begin(const QString& fileName);
    void progress(double fraction);
    // The load ended, or was given up.
    void end();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void appear();
    void place();

    QWidget* const view;
    QTimer* delay;
    QString name;
    double done;
};

#endif  // LOAD_BAR_H
