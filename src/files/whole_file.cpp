// Files that appear whole or not at all, through descriptors whose failures
// keep their errno.

#include "whole_file.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DescriptorWriter::DescriptorWriter(int descriptor, QObject* parent)
    : QIODevice(parent)
{
    use(descriptor);
}

void DescriptorWriter::use(int descriptor)
{
    fd = descriptor;
    if (fd >= 0)
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QString DescriptorWriter::reason() const
{
    return QString::fromLocal8Bit(std::strerror(failure));
}

void DescriptorWriter::fail(int error)
{
    if (failure == 0)
        failure = error;
}

qint64 DescriptorWriter::writeData(const char* data, qint64 size)
{
    for (qint64 done = 0; done < size && !failed();) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            fail(EIO);  // no progress and no reason: the device took nothing
        else if (errno != EINTR)
            fail(errno);
    }
    return size;
}

WholeFile::WholeFile(const QString& name, const QByteArray& namePrefix, QObject* parent)
    : DescriptorWriter(-1, parent)
    , prefix(namePrefix)
{
    const QByteArray path = QFile::encodeName(name);
    const int slash = path.lastIndexOf('/');
    base = path.mid(slash + 1);
    const QByteArray where = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    folder = ::open(where.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        fail(errno);
        return;
    }
    struct stat old;
    const bool replaces = ::fstatat(folder, base.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    // An unnamed file is given its name through /proc, which a sandbox may lack.
    int file = -1;
    if (::access("/proc/self/fd", X_OK) == 0) {
        file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed = file >= 0;
    }
    for (int tries = 0; file < 0 && tries < 100; ++tries) {
        const QByteArray fresh = freshName();
        file = ::openat(folder, fresh.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (file >= 0)
            named = fresh;
        else if (errno != EEXIST)
            break;
    }
    if (file < 0) {
        fail(errno);
        return;
    }
    use(file);
    if (replaces && ::fchmod(file, old.st_mode & 0777) != 0)
        fail(errno);
}

WholeFile::~WholeFile()
{
    if (descriptor() >= 0)
        ::close(descriptor());
    if (!named.isEmpty())
        ::unlinkat(folder, named.constData(), 0);
    if (folder >= 0)
        ::close(folder);
}

// A name no other file in the folder has now, short whatever `base`'s length.
QByteArray WholeFile::freshName() const
{
    return prefix + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

// False with no failure kept when a file of that name is already there.
bool WholeFile::linkUnder(const QByteArray& target)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor());
    if (::linkat(AT_FDCWD, self.constData(), folder, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST)
        fail(errno);
    return false;
}

bool WholeFile::finish()
{
    if (failed())
        return false;
    // A file system that allocates late reports a full disk here.
    if (::fsync(descriptor()) != 0) {
        fail(errno);
        return false;
    }
    if (unnamed) {
        // Where nothing is under the name, the file takes it at once.
        if (linkUnder(base))
            return true;
        for (int tries = 0; named.isEmpty() && !failed() && tries < 100; ++tries) {
            const QByteArray fresh = freshName();
            if (linkUnder(fresh))
                named = fresh;
        }
        if (named.isEmpty()) {
            fail(EEXIST);
            return false;
        }
    }
    if (::renameat(folder, named.constData(), folder, base.constData()) != 0) {
        fail(errno);
        return false;
    }
    named.clear();
    return true;
}
