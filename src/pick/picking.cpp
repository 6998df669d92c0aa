// The view's picking: its gestures, its markers and its box of figures.

#include "picking.h"

#include <QClipboard>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <qopengl.h>

#include <new>

namespace {

constexpr int Margin = 8;            // from the view's corner, and between boxes
constexpr int PanThreshold = 3;      // pixels a press may move and still pick
constexpr float MarkerSize = 9.0f;   // pixels across, the dark rim included
constexpr float RimWidth = 2.0f;

// One colour a point, the line in the first's.
const GLubyte PointColors[2][3] = {{0, 220, 255}, {255, 80, 200}};

void vertex(const STL_Point& p)
{
    glVertex3d(p.X, p.Y, p.Z);
}

}  // namespace

Picking::Picking(QWidget* picked)
    : QObject(picked)
    , view(picked)
    , box(new QLabel(picked->parentWidget() ? picked->parentWidget() : picked))
{
    setObjectName(QStringLiteral("Picking"));
    box->setObjectName(QStringLiteral("PickBox"));
    // The measures' panel's compact look: small, leaving the model in sight.
    QFont small = box->font();
    small.setPointSizeF(8);
    box->setFont(small);
    box->setTextFormat(Qt::PlainText);
    box->setMargin(4);
    box->setAutoFillBackground(true);
    QPalette colours = box->palette();
    colours.setColor(QPalette::Window, QColor(250, 250, 240));
    colours.setColor(QPalette::WindowText, Qt::black);
    box->setPalette(colours);
    // A window of its own: the view's GL window would cover a plain child.
    box->setAttribute(Qt::WA_NativeWindow);
    box->hide();
}

void Picking::pressed(const QMouseEvent* event)
{
    armed = event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton
            && (event->modifiers() & Qt::ShiftModifier);
    snap = armed && (event->modifiers() & Qt::ControlModifier);
    pressedAt = event->pos();
}

void Picking::moved(const QMouseEvent* event)
{
    const QPoint off = event->pos() - pressedAt;
    if (off.x() * off.x() + off.y() * off.y() > PanThreshold * PanThreshold)
        armed = false;
}

// Memory that runs out on the way drops the points: none shown is better
// than figures of points that were not found again.
template <typename Work>
void Picking::guarded(const Work& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        points.clear();
        box->hide();
        emit changed();
    }
}

void Picking::released(const QMouseEvent* event, const std::vector<STL_Facet>& solid, const Pick::Camera& camera)
{
    if (event->button() != Qt::LeftButton)
        return;
    moved(event);
    const bool picking = armed;
    armed = false;
    if (!picking)
        return;
    // The pixel's centre, in the drawing area's device pixels.
    const double scale = view->devicePixelRatioF();
    const QPointF at = (event->localPos() + QPointF(0.5, 0.5)) * scale;
    guarded([&] {
        Pick::Point point;
        if (!Pick::pointAt(solid, camera, at.x(), at.y(), snap, &point))
            return;
        points.add(point);
        refresh();
    });
}

void Picking::draw() const
{
    const std::vector<Pick::Point>& at = points.points();
    if (at.empty())
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    if (at.size() == 2) {
        glLineWidth(RimWidth);
        glBegin(GL_LINES);
        glColor3ubv(PointColors[0]);
        vertex(at[0].at);
        vertex(at[1].at);
        glEnd();
    }
    glPointSize(MarkerSize);
    glBegin(GL_POINTS);
    glColor3ub(0, 0, 0);
    for (const Pick::Point& p : at)
        vertex(p.at);
    glEnd();
    glPointSize(MarkerSize - 2 * RimWidth);
    glBegin(GL_POINTS);
    for (std::size_t i = 0; i < at.size(); ++i) {
        glColor3ubv(PointColors[i]);
        vertex(at[i].at);
    }
    glEnd();
    glPopAttrib();
}

void Picking::modelReloaded(const std::vector<STL_Facet>& solid)
{
    guarded([&] {
        if (points.follow(solid))
            refresh();
    });
}

bool Picking::clear()
{
    if (points.empty())
        return false;
    points.clear();
    refresh();
    return true;
}

void Picking::copy() const
{
    if (points.empty())
        return;
    try {
        QGuiApplication::clipboard()->setText(Pick::copied(points));
    } catch (const std::bad_alloc&) {
        // The clipboard keeps what it held; the points stay.
    }
}

// The box with the figures, or none without points; the picture changes.
void Picking::refresh()
{
    if (points.empty()) {
        box->hide();
    } else {
        box->setText(Pick::readout(points));
        box->adjustSize();
        // Boxes beside it that come and go move it.
        for (QObject* sibling : box->parentWidget()->children())
            if (sibling != box && sibling != view && sibling->isWidgetType())
                sibling->installEventFilter(this);
        place();
        box->show();
        box->raise();
    }
    emit changed();
}

// At the view's top-left, below any box already there.
void Picking::place()
{
    const QWidget* parent = box->parentWidget();
    QPoint at = view->mapTo(parent, QPoint(Margin, Margin));
    if (view == parent)
        at = QPoint(Margin, Margin);
    for (int round = 0; round < 2; ++round)
        for (const QObject* sibling : parent->children()) {
            const QWidget* other = qobject_cast<const QWidget*>(sibling);
            if (other && other != box && other != view && other->isVisible() && other->geometry().contains(at))
                at.setY(other->geometry().bottom() + 1 + Margin);
        }
    box->move(at);
}

bool Picking::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (box->isVisible()
        && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize || type == QEvent::Move))
        place();
    return QObject::eventFilter(watched, event);
}
