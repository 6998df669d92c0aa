// The view's fast drawing: the buffers of the model and of its lighter
// version, built with each load and drawn with a few calls a frame.

#include "fast_drawing.h"

#include "model_buffer.h"
#include "simplified.h"

#include <QDebug>
#include <QElapsedTimer>

#include <new>
#include <system_error>

namespace {

// The lighter version's size, and the full frame slower than which it is
// drawn while the view moves.
constexpr std::size_t LighterFacets = 300000;
constexpr double SlowFrameMs = 60.0;

}  // namespace

FastDrawing::FastDrawing(QObject* parent)
    : QObject(parent)
    , lighterTarget(LighterFacets)
    , slowFrameMs(SlowFrameMs)
{
}

FastDrawing::~FastDrawing()
{
    stop();
}

void FastDrawing::setEnabled(bool enabled, const std::vector<STL_Facet>& solid, quint64 generation,
                             Scene::Normals normals)
{
    if (enabled == on)
        return;
    on = enabled;
    if (on) {
        build(solid, generation, normals);
    } else {
        stop();
        buffersPending = true;
        lighterPending = false;
        lighterDue = false;
        source = nullptr;
        std::vector<STL_Facet>().swap(nextLighter);
    }
}

void FastDrawing::stop()
{
    if (lighterWorker.joinable())
        lighterWorker.join();
    std::vector<STL_Facet>().swap(builtLighter);
}

// The model's arrays are written into the graphics memory at the next frame,
// straight from its facets; without the memory for them the model is drawn
// facet by facet. Without the memory for the lighter version, always in
// full. The lighter version costs more than a tenth of a load: a thread of
// its own builds it once the first full frame is drawn, which it would
// otherwise slow down, and it is drawn from the frame after it is built.
void FastDrawing::build(const std::vector<STL_Facet>& solid, quint64 generation, Scene::Normals normals)
{
    stop();
    built = generation;
    source = &solid;
    sourceNormals = normals;
    buffersPending = true;
    lighterPending = false;
    std::vector<STL_Facet>().swap(nextLighter);
    lighterDue = solid.size() > lighterTarget;
}

void FastDrawing::buildLighter()
{
    lighterDue = false;
    const std::vector<STL_Facet>& solid = *source;
    const quint64 generation = built;
    const auto work = [this, &solid, generation] {
        try {
            builtLighter = Simplified::cluster(solid, lighterTarget);
        } catch (const std::bad_alloc&) {
            builtLighter.clear();
        }
        QMetaObject::invokeMethod(this, "lighterBuilt", Qt::QueuedConnection, Q_ARG(quint64, generation));
    };
    try {
        lighterWorker = std::thread(work);
    } catch (const std::system_error&) {
        // No thread: built here, and this frame takes that much longer.
        work();
    } catch (const std::bad_alloc&) {
    }
}

// A thread of an earlier model has been joined already.
void FastDrawing::lighterBuilt(quint64 generation)
{
    if (generation != built)
        return;
    if (lighterWorker.joinable())
        lighterWorker.join();
    if (!on || builtLighter.empty())
        return;
    nextLighter.swap(builtLighter);
    std::vector<STL_Facet>().swap(builtLighter);
    lighterPending = true;
}

void FastDrawing::adopt()
{
    if (buffersPending) {
        buffersPending = false;
        release();
        lighterBuffer.reset();
        fullBuffer.reset();
        immediate = false;
        if (on && source) {
            try {
                fullBuffer = std::make_unique<ModelBuffer>();
            } catch (const std::bad_alloc&) {
            }
            immediate = !fullBuffer || !fullBuffer->upload(*source, sourceNormals);
        }
        if (immediate) {
            fullBuffer.reset();
            qWarning().noquote() << QStringLiteral("tessaro: the model does not fit in the graphics memory; "
                                                   "it is drawn facet by facet");
        }
        lastFullMs = 0;
    }
    if (lighterPending) {
        lighterPending = false;
        try {
            lighterBuffer = std::make_unique<ModelBuffer>();
        } catch (const std::bad_alloc&) {
        }
        if (immediate || !lighterBuffer || !lighterBuffer->upload(nextLighter))
            lighterBuffer.reset();
        // Kept once, in the graphics memory.
        std::vector<STL_Facet>().swap(nextLighter);
    }
}

void FastDrawing::release()
{
    for (ModelBuffer* buffer : {fullBuffer.get(), lighterBuffer.get()})
        if (buffer)
            buffer->release();
}

std::size_t FastDrawing::draw(bool moving, std::size_t modelFacets, const QColor& color)
{
    lighter = false;
    if (!on || immediate || !fullBuffer)
        return 0;
    if (lighterBuffer && moving && lastFullMs > slowFrameMs) {
        lighterBuffer->draw(color);
        lighter = true;
        return lighterBuffer->facets();
    }
    QElapsedTimer clock;
    clock.start();
    fullBuffer->draw(color);
    // Only a model with a lighter version needs the time, and only the
    // finished drawing says it.
    if (modelFacets > lighterTarget) {
        glFinish();
        lastFullMs = double(clock.nsecsElapsed()) / 1e6;
    }
    if (lighterDue)
        buildLighter();
    return fullBuffer->facets();
}

void FastDrawing::cannotDraw(quint64 generation)
{
    if (undrawable == generation + 1)
        return;
    undrawable = generation + 1;
    qWarning().noquote() << QStringLiteral("tessaro: not enough memory to draw the model, even facet by facet");
}
