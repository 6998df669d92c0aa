// The comparison of two versions of a model: which facets are new, which gone.

#include "model_diff.h"

#include <QtTest>

#include <vector>

namespace {

using Facets = std::vector<STL_Facet>;
using Indices = std::vector<std::size_t>;

// Facet i of a strip: corners that no other facet of it shares all three of.
STL_Facet facet(int i, STL_Point normal = {0, 0, 1})
{
    const double x = i;
    // Facet 2 is (2,0,0), (3,0,0), (2,1,1). It shares the corner (3,0,0) with facet 3, so matching
    // on single corners would not tell neighbours apart.
    return STL_Facet{{{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0.5 * x}}, normal};
}

Facets strip(int count)
{
    Facets facets;
    for (int i = 0; i < count; ++i)
        facets.push_back(facet(i));
    return facets;
}

// Starts the corner list one corner later, which keeps the winding: corners 0,1,2 become 1,2,0.
STL_Facet turned(const STL_Facet& f)
{
    return STL_Facet{{f.Vertex[1], f.Vertex[2], f.Vertex[0]}, f.Normal};
}

// Swapping the last two corners reverses the winding. The normal is kept, so the corner order
// alone makes the difference.
STL_Facet flipped(const STL_Facet& f)
{
    return STL_Facet{{f.Vertex[0], f.Vertex[2], f.Vertex[1]}, f.Normal};
}

// Indices as words, so that a failing QCOMPARE prints both lists. The order of the indices counts
// too.
QString text(const Indices& indices)
{
    QStringList words;
    for (const std::size_t i : indices)
        words << QString::number(i);
    return words.join(' ');
}

}  // namespace

// QFETCH and addColumn need both types known to the meta-type system, and the macro has to stand
// at global scope.
Q_DECLARE_METATYPE(Facets)
Q_DECLARE_METATYPE(Indices)

class tst_ModelDiff : public QObject {
    Q_OBJECT

private slots:
    void compares_data();
    void compares();
};

// In each row the added indices count in the after list and the gone indices in the before list.
void tst_ModelDiff::compares_data()
{
    QTest::addColumn<Facets>("before");
    QTest::addColumn<Facets>("after");
    QTest::addColumn<Indices>("added");
    QTest::addColumn<Indices>("gone");

    const Facets five = strip(5);
    QTest::newRow("identical: nothing new, nothing gone") << five << five << Indices{} << Indices{};
    QTest::newRow("both empty") << Facets{} << Facets{} << Indices{} << Indices{};
    QTest::newRow("from nothing: all new") << Facets{} << strip(3) << Indices{0, 1, 2} << Indices{};
    QTest::newRow("to nothing: all gone") << strip(3) << Facets{} << Indices{} << Indices{0, 1, 2};

    Facets changed = five;
    // This Z was exactly 0, so the row fails if corners are matched within a tolerance.
    changed[2].Vertex[1].Z = 1e-12;
    QTest::newRow("one corner of one facet moved") << five << changed << Indices{2} << Indices{2};

    Facets rotated = five;
    rotated[1] = turned(five[1]);
    rotated[3] = turned(turned(five[3]));
    QTest::newRow("corners in another cyclic order: the same facets") << five << rotated << Indices{} << Indices{};

    Facets reversed = five;
    reversed[4] = flipped(five[4]);
    QTest::newRow("corners in the opposite order: another facet") << five << reversed << Indices{4} << Indices{4};

    const Facets reordered = {five[3], five[0], five[4], five[1], five[2]};
    QTest::newRow("the same facets in another order") << five << reordered << Indices{} << Indices{};

    Facets renormalled = five;
    renormalled[0].Normal = {1, 0, 0};
    QTest::newRow("only a normal changed: no change") << five << renormalled << Indices{} << Indices{};

    Facets signedZero = five;
    // -0.0 equals 0 but has other bits, so comparing or hashing raw bytes would report this facet.
    signedZero[0].Vertex[0].Y = -0.0;
    QTest::newRow("-0 for 0: the same double") << five << signedZero << Indices{} << Indices{};

    // Facet 1 stands at indices 1 and 2. Against a list holding it once, the first copy is matched
    // and the later one, index 2, is reported.
    const Facets twice = {five[0], five[1], five[1], five[2]};
    QTest::newRow("a facet once more than before: one new") << five << twice << Indices{2} << Indices{3, 4};
    QTest::newRow("a facet once less than before: one gone") << twice << strip(3) << Indices{} << Indices{2};
    QTest::newRow("duplicates kept as they were") << twice << Facets{five[1], five[2], five[0], five[1]}
                                                  << Indices{} << Indices{};

    // The list becomes facets 1, 2, 3, 4, 9: the new one is at index 4, and the shifted ones are
    // not reported.
    Facets appended = five;
    appended.push_back(facet(9));
    appended.erase(appended.begin());
    QTest::newRow("one taken from the front, one added at the end")
        << five << appended << Indices{4} << Indices{0};

    // Enough facets for every core to take a share of each version.
    const Facets many = strip(100000);
    Facets edited = many;
    edited[7].Vertex[2].X += 1;
    // The strip ends at facet 99999, so facet 200000 matches nothing in it.
    edited[51234] = facet(200000);
    // Erased after the two edits and behind them, so 7 and 51234 are the same indices in both
    // versions.
    edited.erase(edited.begin() + 99990);
    QTest::newRow("100000 facets, two changed, one taken away")
        << many << edited << Indices{7, 51234} << Indices{7, 51234, 99990};
}

void tst_ModelDiff::compares()
{
    QFETCH(Facets, before);
    QFETCH(Facets, after);
    QFETCH(Indices, added);
    QFETCH(Indices, gone);

    const ModelDiff::Difference difference = ModelDiff::compare(before, after);
    QCOMPARE(text(difference.added), text(added));
    QCOMPARE(text(difference.gone), text(gone));
}

QTEST_GUILESS_MAIN(tst_ModelDiff)
#include "tst_model_diff.moc"
