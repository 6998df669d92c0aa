// The vertab module's class STL: every vertex of ASCII STL in three columns.
#ifndef VERTAB_H
#define VERTAB_H

#include <QString>

#include <vector>

// Collects the coordinates of every vertex line of ASCII STL text into three
// columns, one per axis; entry i of each column belongs to the same line.
class STL {
public:
    STL();

    // Appends the vertex lines of the file; false when it cannot be opened or
    // a vertex line holds no three numbers (earlier lines stay appended).
    bool OpenFile(QString file);

    std::vector<double> tabx;
    std::vector<double> taby;
    std::vector<double> tabz;
};

#endif  // VERTAB_H
