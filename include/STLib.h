#ifndef STLIB_H
#define STLIB_H

#include <QString>

#include <cstddef>
#include <vector>

namespace STLFile {
class Source;
}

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

// The model: a solid as a list of facets, loaded all or nothing from an STL
// file, ASCII text or binary.
class STL {
public:
    STL();

    // Replaces Solid with the facets of the file and returns true, or returns
    // false and leaves Solid as it was. Only regular files are read.
    bool OpenFile(QString FileName);

    std::vector<STL_Facet> Solid;

private:
    // Tests and fuzzers read bytes in memory, with chosen threads and blocks.
    friend struct STLProbe;

    struct Chunk;
    struct Survey;

    // The reading rules over the bytes of a source: true with the facets
    // moved into *Facets, or false with *Facets untouched. Threads 0 means one
    // per usable core; text is read in blocks of about BlockBytes bytes (0:
    // the default), so a smaller file is read on the calling thread.
    static bool ReadSource(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                           std::vector<STL_Facet>* Facets);
    static bool SurveyText(const STLFile::Source& Source, unsigned Threads, std::size_t BlockBytes,
                           Survey* Text);
    static bool ConvertText(const STLFile::Source& Source, const Survey& Text, unsigned Threads,
                            std::vector<STL_Facet>* Facets);
    static bool ConvertChunk(const Chunk& Part, const char* Text, STL_Facet* Facets,
                             std::size_t Count, unsigned char* Borrowed);
    static bool ExtractPoint(const char* String, const char* End, int Start, STL_Point* Point);
};

#endif  // STLIB_H
