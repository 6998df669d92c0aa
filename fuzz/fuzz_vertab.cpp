// The vertex-column reader against its reading rules done the plain way: the
// same answer and the same columns, bit for bit, on every input.

#include "input_file.h"
#include "plain_text.h"
#include "vertab.h"

#include "test_values.h"

#include <array>
#include <cstring>

namespace {

using TestValues::sameBits;

using Row = std::array<double, 3>;

// The plain reading: a vertex line appends its three numbers together or
// not at all.
bool plainRead(const QString& path, std::vector<Row>* rows)
{
    return PlainText::forEachLine(path, [rows](const QString& str) {
        if (!str.contains(QLatin1String("vertex"), Qt::CaseInsensitive))
            return true;
        Row row;
        if (!PlainText::numbers(str, 2, row.data()))
            return false;
        rows->push_back(row);
        return true;
    });
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile input;
    const QString& file = input.write(data, size);

    // Values in place before the call: the columns only ever grow.
    const Row before = {0.5, 0.25, -0.125};
    STL reader;
    reader.tabx.assign(1, before[0]);
    reader.taby.assign(1, before[1]);
    reader.tabz.assign(1, before[2]);
    const bool read = reader.OpenFile(file);

    std::vector<Row> expected(1, before);
    const bool expectedRead = plainRead(file, &expected);

    if (read != expectedRead) {
        std::fprintf(stderr, "OpenFile returned %d, the plain reading %d\n", read, expectedRead);
        std::abort();
    }
    if (reader.tabx.size() != expected.size() || reader.taby.size() != expected.size() ||
        reader.tabz.size() != expected.size()) {
        std::fprintf(stderr, "columns of %zu/%zu/%zu values, the plain reading %zu\n", reader.tabx.size(),
                     reader.taby.size(), reader.tabz.size(), expected.size());
        std::abort();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Row& e = expected[i];
        if (!sameBits(reader.tabx[i], e[0]) || !sameBits(reader.taby[i], e[1]) || !sameBits(reader.tabz[i], e[2])) {
            std::fprintf(stderr, "row %zu: (%.17g %.17g %.17g), the plain reading (%.17g %.17g %.17g)\n", i,
                         reader.tabx[i], reader.taby[i], reader.tabz[i], e[0], e[1], e[2]);
            std::abort();
        }
    }
    return 0;
}
