// Picking: the view's points picked by pointing, drawn over the model, and
// the box of their figures.
#ifndef PICKING_H
#define PICKING_H

// What the view needs to measure by pointing: a Shift + left click picks
// the point of the surface under the pointer, Ctrl + Shift its facet's
// nearest corner; a press that moves more than 3 pixels before its release
// stays a pan. The points are drawn over the model, never hidden by it, and
// their figures stand in a small box at the view's top-left.

#include "camera.h"
#include "picks.h"

#include <QObject>
#include <QPoint>

#include <vector>

class QLabel;
class QMouseEvent;
class QWidget;

class Picking : public QObject {
    Q_OBJECT

public:
    // A child of `view`; its box lives beside the view, in its parent.
    explicit Picking(QWidget* view);

    // The view's mouse, as it arrives: the press and the moves arm and
    // disarm a pick, the release makes it on `solid` seen through `camera`
    // (the camera of the picture on screen).
    void pressed(const QMouseEvent* event);
    void moved(const QMouseEvent* event);
    void released(const QMouseEvent* event, const std::vector<STL_Facet>& solid, const Pick::Camera& camera);

    // The points and the line between them, under the model's matrices,
    // after the model: over everything, lit by nothing. GL state as found.
    void draw() const;

    // A followed reload: the points whose facets the new version still has
    // stay, the others go.
    void modelReloaded(const std::vector<STL_Facet>& solid);

    const Pick::Picks& picks() const { return points; }

public slots:
    // Takes the points away; false when there were none.
    bool clear();
    // The figures as text with exact numbers, to the clipboard.
    void copy() const;

signals:
    // The points changed: the picture changes with them.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void place();
    template <typename Work>
    void guarded(const Work& work);

    QWidget* view;
    Pick::Picks points;
    bool armed = false;  // a Shift + left press not yet moved away
    bool snap = false;   // with Ctrl too
    QPoint pressedAt;
    QLabel* box;
};

#endif  // PICKING_H
