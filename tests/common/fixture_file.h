// Fixture files written by the tests, byte for byte.
#ifndef FIXTURE_FILE_H
#define FIXTURE_FILE_H

#include <QByteArray>
#include <QFile>
#include <QString>

namespace FixtureFile {

// Writes exactly these bytes to the file at `path`, replacing what it held;
// false when the file cannot be written whole.
inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
           && file.flush();
}

}  // namespace FixtureFile

#endif  // FIXTURE_FILE_H
