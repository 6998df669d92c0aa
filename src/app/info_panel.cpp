// The panel of the model's measures: measured on a thread of its own after
// the first picture of a load, shown and hidden by the window's I key.

#include "info_panel.h"

#include "report.h"

#include <QFileInfo>
#include <QPainter>
#include <QFont>
#include <QMetaObject>

#include <exception>
#include <new>
#include <utility>

namespace {

constexpr int Margin = 8;  // from the view's corner
QString noMemory()
{
    return QStringLiteral("not enough memory to measure");
}

}  // namespace

InfoPanel::InfoPanel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("InfoPanel"));
    // Small, so that the panel leaves the model in sight.
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    setTextFormat(Qt::PlainText);
    setMargin(4);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(250, 250, 240));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // A window of its own: the view's GL window would cover a plain child.
    setAttribute(Qt::WA_NativeWindow);
    setText(QStringLiteral("no model"));
    hide();
}

InfoPanel::~InfoPanel()
{
    if (worker.joinable())
        worker.join();
}

void InfoPanel::modelLoaded(const QString& fileName, const std::vector<STL_Facet>* solid, bool isBinary,
                            const QStringList& solidNames)
{
    file = fileName;
    model = solid;
    binary = isBinary;
    solids = solidNames;
    ++loads;
    drawnSinceLoad = false;
    if (isVisible())
        setText(QStringLiteral("measuring..."));
}

void InfoPanel::pictureDrawn()
{
    drawnSinceLoad = true;
    if (isVisible() && measured != loads)
        start();
}

void InfoPanel::toggle()
{
    if (isVisible()) {
        hide();
        under = QImage();
        emit covers(QRect());
        return;
    }
    move(Margin, Margin);
    show();
    raise();
    if (model && measured != loads) {
        setText(QStringLiteral("measuring..."));
        if (drawnSinceLoad)
            start();
    }
    adjustSize();
    emit covers(geometry());
}

// The thread measures a copy: the view's model may be replaced by a reload
// while it works.
void InfoPanel::start()
{
    if (worker.joinable())
        return;  // the one under way starts the next when it reports
    measured = loads;
    try {
        std::vector<STL_Facet> facets = *model;
        worker = std::thread([this, load = loads, name = file, binary = binary, solids = solids,
                              facets = std::move(facets)] {
            QString figures = noMemory();
            try {
                Measure::Report report = Measure::ofModel(name, facets, binary, solids);
                report.file = QFileInfo(name).fileName();  // the panel is small
                figures = Measure::compactText(report);
            } catch (const std::bad_alloc&) {
            }
            QMetaObject::invokeMethod(this, [this, load, figures] { deliver(load, figures); }, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No memory for the copy, or no thread.
        setText(noMemory());
        adjustSize();
    }
}

void InfoPanel::deliver(quint64 load, const QString& figures)
{
    worker.join();
    if (load != loads) {
        if (isVisible() && drawnSinceLoad)
            start();
        return;
    }
    setText(figures);
    adjustSize();
}

void InfoPanel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (isVisible())
        emit covers(geometry());
}

void InfoPanel::showThrough(const QImage& picture)
{
    under = picture;
    update();
}

// The panel's own colour over the picture under it, three parts in four:
// the model shows through, the figures stay easy to read.
void InfoPanel::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        if (!under.isNull())
            painter.drawImage(rect(), under);
        QColor veil = palette().color(QPalette::Window);
        veil.setAlpha(under.isNull() ? 255 : 192);
        painter.fillRect(rect(), veil);
    }
    QLabel::paintEvent(event);
}
