// The facet reader against the plain line-by-line oracle: the same answer and
// the same facets, bit for bit, on every input, both through OpenFile and
// through its in-memory path cut into tiny blocks over several threads, so
// that small inputs reach the block boundaries; a failed load keeps the model.
// The load that also reads the solid names gives the same model, and the
// same names whole as in blocks.

#include "STLRead.h"
#include "STLib.h"
#include "input_file.h"
#include "oracle.h"
#include "STLTesting.h"

#include <cstring>

namespace {

void printFacet(const char* who, const STL_Facet& f)
{
    std::fprintf(stderr, "  %s: n (%.17g %.17g %.17g)", who, f.Normal.X, f.Normal.Y, f.Normal.Z);
    for (const STL_Point& p : f.Vertex)
        std::fprintf(stderr, " (%.17g %.17g %.17g)", p.X, p.Y, p.Z);
    std::fprintf(stderr, "\n");
}

void check(const char* path, bool loaded, const std::vector<STL_Facet>& facets, bool expectedLoaded,
           const std::vector<STL_Facet>& expected)
{
    if (loaded != expectedLoaded) {
        std::fprintf(stderr, "%s returned %d, the oracle %d\n", path, loaded, expectedLoaded);
        std::abort();
    }
    if (facets.size() != expected.size()) {
        std::fprintf(stderr, "%s gave %zu facets, the oracle %zu\n", path, facets.size(), expected.size());
        std::abort();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (std::memcmp(&facets[i], &expected[i], sizeof(STL_Facet)) != 0) {
            std::fprintf(stderr, "%s: facet %zu differs from the oracle's\n", path, i);
            printFacet("reader", facets[i]);
            printFacet("oracle", expected[i]);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile input;
    const QString& file = input.write(data, size);

    // A model in place before the load, so a failed load can be seen to keep it.
    const std::vector<STL_Facet> before = {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0.5, 0.25, -0.125}}};
    std::vector<STL_Facet> expected = before;
    const bool expectedLoaded = Oracle::OpenFile(file, &expected);

    STL model;
    model.Solid = before;
    check("OpenFile", model.OpenFile(file), model.Solid, expectedLoaded, expected);

    // Blocks of 1 to 16 bytes, so that lines and facets straddle them.
    std::vector<STL_Facet> facets = before;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const bool loaded = STLTesting::readBytes(bytes, 3, 1 + size % 16, &facets);
    check("the reading in blocks", loaded, facets, expectedLoaded, expected);

    // The window's load, with the solid names: the same model, and the same
    // names whole and in blocks.
    STL named;
    named.Solid = before;
    QStringList whole;
    check("Load with the solid names", bool(named.Load(file, &whole)), named.Solid, expectedLoaded, expected);
    facets = before;
    QStringList inBlocks;
    const bool namedInBlocks =
        bool(STLRead::fromSource(STLTesting::Memory(bytes), 3, 1 + size % 16, &facets, &inBlocks));
    check("the reading in blocks with the solid names", namedInBlocks, facets, expectedLoaded, expected);
    if (expectedLoaded && whole != inBlocks) {
        std::fprintf(stderr, "the solid names: %d whole, %d in blocks\n", int(whole.size()), int(inBlocks.size()));
        std::abort();
    }
    return 0;
}
