// A loaded file's format and solid names, told again by the reading rules.
#ifndef STLPROBE_H
#define STLPROBE_H

// What a loaded file was, told again by the reading rules: text or binary,
// and the names of a text's solids.

#include "STLFacet.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace STLProbe {

struct Kind {
    bool Binary = false;
    QStringList Solids;  // text only: each "solid" line's name, in file order
};

// For a file just loaded as `Solid`: binary when the reading rules would have
// read it as records (its text gives no facet), with the solid names of a
// text. False when the file cannot be read again.
bool describe(const QString& FileName, const std::vector<STL_Facet>& Solid, Kind* kind);

}  // namespace STLProbe

#endif  // STLPROBE_H
