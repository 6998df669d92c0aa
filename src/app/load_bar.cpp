// The bar of a load in the background: shown after a delay, placed over the
// bottom of what can be seen of the view, drawn as a bar with its figures.

#include "load_bar.h"

#include "file_names.h"

#include <QFileInfo>
#include <QPainter>
#include <QTimer>

namespace {

// Long enough that a small file, loaded at once, shows nothing.
constexpr int DelayMs = 300;

}  // namespace

LoadBar::LoadBar(QWidget* view_, QWidget* parent)
    : QWidget(parent)
    , view(view_)
    , delay(new QTimer(this))
    , done(0)
{
    setObjectName(QStringLiteral("LoadBar"));
    // A window of its own: the view's GL window would cover a plain child.
    setAttribute(Qt::WA_NativeWindow);
    // The view under it still takes the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    delay->setSingleShot(true);
    delay->setInterval(DelayMs);
    connect(delay, &QTimer::timeout, this, &LoadBar::appear);
    hide();
}

void LoadBar::begin(const QString& fileName)
{
    name = FileNames::shown(QFileInfo(fileName).fileName());
    done = 0;
    hide();
    delay->start();
}

// The window may have changed its size since the bar showed.
void LoadBar::progress(double fraction)
{
    done = fraction;
    if (!isVisible())
        return;
    place();
    update();
}

void LoadBar::end()
{
    delay->stop();
    hide();
}

void LoadBar::appear()
{
    place();
    show();
    raise();
}

// The view may reach below the window's edge: the bar lies along the bottom
// of what can be seen of it.
void LoadBar::place()
{
    const QRegion visible = view->visibleRegion();
    const QRect seen = visible.isEmpty() ? view->rect() : visible.boundingRect();
    const int height = fontMetrics().height() + 6;
    const QPoint bottomLeft = view->mapTo(parentWidget(), seen.bottomLeft());
    setGeometry(bottomLeft.x(), bottomLeft.y() - height + 1, seen.width(), height);
}

void LoadBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(30, 30, 30));
    painter.fillRect(QRect(0, 0, int(width() * done), height()), QColor(40, 110, 180));
    painter.setPen(Qt::white);
    const QString text = QStringLiteral("Loading %1  %2%").arg(name).arg(int(done * 100));
    painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}
