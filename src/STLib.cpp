#include "STLib.h"
#include "STLText.h"

#include <QFile>

namespace {

enum State { None = 0, Facet = 1, Vertex1 = 2, Vertex2 = 3, Vertex3 = 4 };

}  // namespace

STL::STL() = default;

bool STL::OpenFile(QString FileName)
{
    QFile stream(FileName);
    if (!stream.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = stream.readAll();
    stream.close();

    State CurrentState = None;
    STL_Facet Current_Facet = {};
    std::vector<STL_Facet> Temp_Solid;

    const char* end = bytes.constData() + bytes.size();
    for (const char* line = bytes.constData(); line != end;) {
        const char* str = line;
        const char* text = nullptr;
        line = STLText::lineEnd(line, end, &text);

        // Each state tries its own row, then the rows below it.
        switch (CurrentState) {
        case None:
            if (STLText::contains(str, text, "facet") && STLText::contains(str, text, "normal")) {
                if (!ExtractPoint(str, text, 3, &Current_Facet.Normal))
                    return false;
                CurrentState = Facet;
                break;
            }
            [[fallthrough]];
        case Facet:
        case Vertex1:
        case Vertex2:
            if (STLText::contains(str, text, "vertex")) {
                const int corner = CurrentState == None ? 0 : CurrentState - Facet;
                if (!ExtractPoint(str, text, 2, &Current_Facet.Vertex[corner]))
                    return false;
                CurrentState = State(Facet + corner + 1);
                break;
            }
            [[fallthrough]];
        case Vertex3:
            if (STLText::contains(str, text, "endfacet")) {
                // A facet closed before its third corner has no geometry to
                // show, and one closed while none is open is a stray line.
                if (CurrentState == Vertex3) {
                    Temp_Solid.push_back(Current_Facet);
                    CurrentState = None;
                } else if (CurrentState != None) {
                    return false;
                }
            }
            break;
        }
    }

    if (CurrentState != None)
        return false;
    Solid = std::move(Temp_Solid);
    return true;
}

bool STL::ExtractPoint(const char* String, const char* End, int Start, STL_Point* Point)
{
    double xyz[3];
    if (!STLText::readNumbers(String, End, Start, xyz))
        return false;
    *Point = {xyz[0], xyz[1], xyz[2]};
    return true;
}
