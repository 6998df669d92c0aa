// The fuzz targets' input, written to a file of the process's own.
#ifndef INPUT_FILE_H
#define INPUT_FILE_H

#include "fixture_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The readers take only a path, so every input becomes a file, in a directory
// of this process's own under the temporary directory (TMPDIR; tools/fuzz.sh
// points it into memory), since parallel fuzzing jobs must not share one.
class InputFile {
public:
    InputFile()
        : dir(QDir(QDir::tempPath()).filePath(QStringLiteral("tessaro-fuzz-XXXXXX")))
        , path(dir.filePath(QStringLiteral("input.stl")))
    {
        if (!dir.isValid())
            die("cannot make a directory for the inputs");
    }

    const QString& write(const uint8_t* data, size_t size)
    {
        if (!FixtureFile::write(path, QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size))))
            die("cannot write the input file");
        return path;
    }

private:
    [[noreturn]] static void die(const char* why)
    {
        std::fprintf(stderr, "%s\n", why);
        std::abort();
    }

    QTemporaryDir dir;
    const QString path;
};

#endif  // INPUT_FILE_H
