#include "vertab.h"

#include "STLText.h"

#include <QFile>

STL::STL() = default;

bool STL::OpenFile(QString file)
{
    QFile stream(file);
    if (!stream.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = stream.readAll();
    stream.close();

    const char* end = bytes.constData() + bytes.size();
    for (const char* line = bytes.constData(); line != end;) {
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
