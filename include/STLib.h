#ifndef STLIB_H
#define STLIB_H

#include <QString>

#include <vector>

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

// The model: a solid as a list of facets, loaded all or nothing from an STL file.
class STL {
public:
    STL();

    // Replaces Solid with the facets of the file and returns true, or returns
    // false and leaves Solid as it was.
    bool OpenFile(QString FileName);

    std::vector<STL_Facet> Solid;

private:
    bool ExtractPoint(const char* String, const char* End, int Start, STL_Point* Point);
};

#endif  // STLIB_H
