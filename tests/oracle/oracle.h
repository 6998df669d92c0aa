// The plain reader the facet reader is checked against.
#ifndef ORACLE_H
#define ORACLE_H

#include "STLib.h"

#include <QString>

#include <vector>

// The reading rules done the plain way: line by line, split with the
// toolkit's regular expression and converted with its own toDouble, and a
// binary file record by record through a data stream. The facet reader must
// give the same answer and the same facets on every input.
namespace Oracle {

bool OpenFile(const QString& FileName, std::vector<STL_Facet>* Solid);

}  // namespace Oracle

#endif  // ORACLE_H
