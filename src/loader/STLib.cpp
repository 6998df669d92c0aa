// How the loader reads a file, unit by unit, in the order a file meets them:
//
//   STLib       OpenFile opens the file.
//   STLResult   why a load failed, in words for a message.
//   STLProgress how far a load has come, and the flag that gives it up.
//   STLRead     decides between text and binary, and keeps the model whole.
//   STLFile     the file: opened once, read by exact ranges (pread), handed
//               out in blocks of whole lines; the check that it did not
//               change while it was read (device, inode, size, times).
//   STLPasses   text, in two passes over the blocks on every core: the
//               structure first, then the numbers straight into the model.
//   STLTable    the state table and the scanner that finds keyword lines.
//   STLText     what a line, a token, a keyword and a number are; numbers
//               are converted here (fast_float, as the toolkit converts).
//   STLBinary   the binary rule, and the records decoded on every core.
//   STLWorkers  the threads, and the model's memory.
//   STLSolids   the names of a text's solids, read with it when asked.
//
// A line of a file is read in STLFile::LineBlocks, its keywords found by
// STLTable::forEachKeywordLine, its numbers converted by STLText::toDouble;
// a change of the file while it is read is caught by Source::unchanged at
// the end of STLRead::fromSource (STLRead.cpp).

#include "STLib.h"

#include "STLFile.h"
#include "STLRead.h"

STL::STL() = default;

bool STL::OpenFile(QString FileName)
{
    return bool(Load(FileName));
}

STLRead::Result STL::Load(const QString& FileName, QStringList* Solids, STLRead::Progress* Watch)
{
    STLFile::File file;
    if (!file.open(FileName))
        return {file.refusal()};
    return STLRead::fromSource(file, 0, 0, &Solid, Solids, Watch);
}
