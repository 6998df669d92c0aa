// The table of keys and menu entries, and the words made from it.

#include "keys.h"

#include <QKeySequence>
#include <QObject>

#include <iterator>

namespace {

using Keys::Receiver;

// A fixed array holds a row per key or menu entry, and the functions below walk it or turn its
// rows into text. A row's sequence string goes through shown(), which gives the readable name that
// helpText() and the keys panel print; a row whose name comes out empty is left out of both lists.
// Row order is the order of those lists. The slots are strings from SLOT(), matched by name at run
// time, so a misspelt one still compiles.
const Keys::Key Table[] = {
    {"Ctrl+o", "File", "Open a file", false, "open a model file", Receiver::Window, SLOT(handleOpenFile())},
    {"Ctrl+x", "File", "Exit", true, "exit", Receiver::Application, SLOT(quit())},
    {"Ctrl+f", "View", "Front view", false, "the front view", Receiver::View, SLOT(FrontView())},
    {"Ctrl+e", "View", "Rear view", false, "the rear view", Receiver::View, SLOT(RearView())},
    {"Ctrl+l", "View", "Left view", false, "the left view", Receiver::View, SLOT(LeftView())},
    {"Ctrl+r", "View", "Right view", false, "the right view", Receiver::View, SLOT(RightView())},
    {"Ctrl+t", "View", "Top view", false, "the top view", Receiver::View, SLOT(TopView())},
    {"Ctrl+b", "View", "Bottom view", false, "the bottom view", Receiver::View, SLOT(BottomView())},
    {"Ctrl+i", "View", "Isometric view", false, "the isometric view", Receiver::View, SLOT(IsometricView())},
    {"", "?", "About Tessaro", false, "about the program", Receiver::Window, SLOT(handleAbout())},
    {"Home", nullptr, nullptr, false, "frame the model as it is turned now", Receiver::View, SLOT(FitView())},
    {"I", nullptr, nullptr, false, "show or hide the model's measures", Receiver::MeasuresPanel, SLOT(toggle())},
    {"W", nullptr, nullptr, false, "draw shaded, shaded with edges, or the edges alone", Receiver::View,
     SLOT(cycleDrawMode())},
    {"N", nullptr, nullptr, false, "light by the file's normals or by the corners' winding", Receiver::View,
     SLOT(switchNormals())},
    {"P", nullptr, nullptr, false, "perspective or orthographic projection", Receiver::View, SLOT(switchProjection())},
    {"F11", nullptr, nullptr, false, "full screen, and back", Receiver::Window, SLOT(switchFullScreen())},
    {"Ctrl+S", nullptr, nullptr, false, "save the view's picture as a PNG", Receiver::Window, SLOT(savePicture())},
    {"Left", nullptr, nullptr, false, "the previous model file of the folder", Receiver::Window,
     SLOT(previousFile())},
    {"Right", nullptr, nullptr, false, "the next model file of the folder", Receiver::Window, SLOT(nextFile())},
    {"F5", nullptr, nullptr, false, "load the model's file again", Receiver::Window, SLOT(reloadFile())},
    {"F1", nullptr, nullptr, false, "show or hide this list of keys", Receiver::KeysPanel, SLOT(toggle())},
    {"Ctrl+C", nullptr, nullptr, false, "copy the picked points and their measurement", Receiver::Picking,
     SLOT(copy())},
    {"Escape", nullptr, nullptr, false,
     "give up a load, hide the keys, leave full screen, clear the points or the marks",
     Receiver::Window, SLOT(escape())},
};

}  // namespace

const Keys::Key* Keys::begin()
{
    return std::begin(Table);
}

// One past the last row, for a loop from begin(). The array's length is taken from its
// initialiser, so an added row needs no count changed.
const Keys::Key* Keys::end()
{
    return std::end(Table);
}

// The toolkit parses the sequence and writes it back, which evens out the spelling: "Ctrl+o" comes
// out as "Ctrl+O". The portable form stays the same in every language, where the native one may be
// translated.
QString Keys::shown(const Key& key)
{
    return QKeySequence(QString::fromLatin1(key.sequence)).toString(QKeySequence::PortableText);
}

QString Keys::helpText()
{
    // The key's column is this wide.
    constexpr int Indent = 10;
    QString text;
    for (const Key& key : Table) {
        // "Home" is padded to 8 characters after the two leading spaces, so with the space that
        // follows, its words start after 11 characters. A name longer than 8 is not cut but pushes
        // its own words right.
        const QString name = shown(key);
        if (!name.isEmpty())
            text += QStringLiteral("  ") + name.leftJustified(Indent - 2) + QLatin1Char(' ')
                    + QLatin1String(key.words) + QLatin1Char('\n');
    }
    return text;
}
