// FastDrawing: what --fast-draw adds to the view: the model kept in the
// graphics memory, and a lighter version for the frames drawn while it moves.
#ifndef FAST_DRAWING_H
#define FAST_DRAWING_H

#include "STLFacet.h"
#include "scene.h"

#include <QColor>
#include <QObject>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

class ModelBuffer;

// Owned by the view (a Qt child); GL work only with the view's context current.
class FastDrawing : public QObject {
    Q_OBJECT

public:
    explicit FastDrawing(QObject* parent);
    ~FastDrawing() override;

    bool enabled() const { return on; }
    // On: builds the buffers of `solid`; off: they go at the next frame.
    void setEnabled(bool enabled, const std::vector<STL_Facet>& solid, quint64 generation, Scene::Normals normals);
    // Waits for the lighter version's thread: a load is about to replace
    // the model it reads.
    void stop();
    // After a load: the new model's arrays at the next frame, its lighter
    // version on a thread of its own after that frame; the old buffers
    // serve until then.
    // `solid` stays where it is until the next build or stop.
    void build(const std::vector<STL_Facet>& solid, quint64 generation, Scene::Normals normals);
    // Before a frame: what was built takes the place of what was drawn.
    void adopt();
    // Gives every buffer back to the context.
    void release();
    // Draws the model from a buffer (the lighter one while the view is
    // `moving` and full frames are slow) and says how many facets it sent;
    // 0 when there is no buffer to draw from, and the facets are the caller's.
    std::size_t draw(bool moving, std::size_t modelFacets, const QColor& color);
    bool drewLighter() const { return lighter; }
    // The facets drawn one by one found no memory either: says so, once a model.
    void cannotDraw(quint64 generation);

private:
    friend struct GL_ItemProbe;

    // Called from the lighter version's thread when it is built.
    Q_INVOKABLE void lighterBuilt(quint64 generation);
    void buildLighter();

    bool on = false;
    quint64 built = 0;  // the generation of the model built for
    const std::vector<STL_Facet>* source = nullptr;  // the model built for
    Scene::Normals sourceNormals = Scene::Normals::Stored;
    std::unique_ptr<ModelBuffer> fullBuffer;
    std::unique_ptr<ModelBuffer> lighterBuffer;
    std::vector<STL_Facet> nextLighter;
    bool buffersPending = false;
    bool lighterPending = false;
    bool lighterDue = false;  // built once the full frame is drawn
    std::thread lighterWorker;
    std::vector<STL_Facet> builtLighter;
    bool immediate = false;  // the buffer did not fit: facet by facet
    std::size_t lighterTarget;
    double slowFrameMs;
    double lastFullMs = 0;
    bool lighter = false;  // the last frame drew the lighter version
    quint64 undrawable = 0;  // the model last said to be undrawable, from 1
};

#endif  // FAST_DRAWING_H
