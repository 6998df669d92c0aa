#include "vertab.h"

#include "STLText.h"


STL::STL() = default;

bool STL::OpenFile(QString file)
{
    STLText::FileBytes bytes;
    if (!STLText::readRegularFile(file, &bytes))
        return false;

    const char* end = bytes.data.get() + bytes.size;
    for (const char* line = bytes.data.get(); line != end;) {
        const char* str = line;
        const char* text = nullptr;
        line = STLText::lineEnd(line, end, &text);
        if (!STLText::contains(str, text, "vertex"))
            continue;
        // All three numbers or none, so the columns stay aligned.
        double xyz[3];
        if (!STLText::readNumbers(str, text, 2, xyz))
            return false;
        tabx.push_back(xyz[0]);
        taby.push_back(xyz[1]);
        tabz.push_back(xyz[2]);
    }
    return true;
}
