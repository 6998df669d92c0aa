// InfoPanel: the measures of the model on screen, over the view's corner.
#ifndef INFO_PANEL_H
#define INFO_PANEL_H

// The measures of the model on screen, in a small panel over the view's
// corner: a widget of its own above the view, so the view's frames stay as
// they are.

#include "STLFacet.h"

#include <QImage>
#include <QLabel>
#include <QString>
#include <QStringList>

#include <thread>
#include <vector>

class InfoPanel : public QLabel {
    Q_OBJECT

public:
    // Hidden at first; `parent` holds the view, whose corner it covers.
    explicit InfoPanel(QWidget* parent);
    // Waits for a measure under way: it reports to this panel.
    ~InfoPanel() override;

    // A load replaced the view's model with the facets of the file, read as
    // binary or as text with these solids. They are measured once, after the
    // picture that follows, when the panel is shown.
    void modelLoaded(const QString& fileName, const std::vector<STL_Facet>* solid, bool isBinary,
                     const QStringList& solidNames);
    // The view drew a picture.
    void pictureDrawn();

public slots:
    void toggle();
    // The view's picture under the panel, which shows through it.
    void showThrough(const QImage& picture);

signals:
    // The part of the view the panel covers; empty when hidden.
    void covers(const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void deliver(quint64 load, const QString& figures);

    QString file;
    const std::vector<STL_Facet>* model = nullptr;  // the view's, when loaded
    bool binary = false;
    QStringList solids;
    quint64 loads = 0;       // counts the loads, to tell a late result
    quint64 measured = 0;    // the load whose figures are shown
    bool drawnSinceLoad = false;  // the picture of the last load is on screen
    std::thread worker;      // one measure at a time
    QImage under;            // the view's picture where the panel lies
};

#endif  // INFO_PANEL_H
