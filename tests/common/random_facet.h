// A facet of random numbers, for the models of fault sweeps and benchmarks.
#ifndef RANDOM_FACET_H
#define RANDOM_FACET_H

#include "STLFacet.h"

// The normal's numbers first, then the corners', as `draw` gives them.
template <typename Draw>
STL_Facet randomFacet(Draw draw)
{
    STL_Facet facet;
    for (STL_Point* p : {&facet.Normal, &facet.Vertex[0], &facet.Vertex[1], &facet.Vertex[2]}) {
        p->X = draw();
        p->Y = draw();
        p->Z = draw();
    }
    return facet;
}

#endif  // RANDOM_FACET_H
