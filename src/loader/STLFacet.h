// The model's records: a point and a facet, as the readers fill them.
#ifndef STLFACET_H
#define STLFACET_H

// A position or a normal.
struct STL_Point {
    double X;
    double Y;
    double Z;
};

// One triangle: its corners in file order, then its normal as written.
struct STL_Facet {
    STL_Point Vertex[3];
    STL_Point Normal;
};

#endif  // STLFACET_H
