// The model class STL: the facets of one STL file, loaded all or nothing.
#ifndef STLIB_H
#define STLIB_H

#include "STLFacet.h"
#include "STLProgress.h"
#include "STLResult.h"

#include <QString>
#include <QStringList>

#include <vector>

// The model: a solid as a list of facets, loaded all or nothing from an STL
// file, ASCII text or binary.
class STL {
public:
    STL();

    // Replaces Solid with the facets of the file and returns true, or returns
    // false and leaves Solid as it was. Only regular files are read.
    bool OpenFile(QString FileName);
    // The same load, saying why it failed; with Solids, also the solid
    // names of a text, read with it; with Watch, its progress counted there,
    // and given up (Cancelled) when Watch is cancelled.
    STLRead::Result Load(const QString& FileName, QStringList* Solids = nullptr,
                         STLRead::Progress* Watch = nullptr);

    std::vector<STL_Facet> Solid;
};

#endif  // STLIB_H
