// Files that appear whole or not at all, and writes that keep the system's
// reason when they fail.
#ifndef WHOLE_FILE_H
#define WHOLE_FILE_H

#include <QByteArray>
#include <QIODevice>

// Writes to a descriptor, unbuffered. The first failed write is kept, with
// the system's reason, and what follows it is taken without being written:
// an encoder writing into the device then ends on its own terms, and the
// caller says what failed. The descriptor stays open.
class DescriptorWriter : public QIODevice {
public:
    explicit DescriptorWriter(int descriptor, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool failed() const { return failure != 0; }
    // The system's reason for the failure, as strerror gives it.
    QString reason() const;
    // Whether all was written and is where it belongs.
    virtual bool finish() { return !failed(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;
    // Keeps the first failure's errno.
    void fail(int error);
    // Writes to `descriptor` from now on.
    void use(int descriptor);
    int descriptor() const { return fd; }

private:
    int fd = -1;
    int failure = 0;
};

// A file that replaces `name` whole once finished, or leaves the folder as
// it was: written unnamed where the file system allows, or under a short
// name of its own beside `name` (which fits whatever `name`'s length), and
// renamed over it. A symbolic link at `name` is replaced, never followed;
// a regular file's permissions are kept.
class WholeFile : public DescriptorWriter {
public:
    // `namePrefix` begins the short names: a leftover says whose it is.
    WholeFile(const QString& name, const QByteArray& namePrefix, QObject* parent = nullptr);
    // Unless finished, nothing written is left.
    ~WholeFile() override;

    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Puts what was written in place of `name`; false, with the reason, when
    // a write, the flush to the disk or the rename failed.
    bool finish() override;

private:
    bool linkUnder(const QByteArray& target);
    QByteArray freshName() const;

    QByteArray base;  // `name` without its folder
    QByteArray prefix;
    QByteArray named;  // the short name, while the file is under it
    int folder = -1;
    bool unnamed = false;
};

#endif  // WHOLE_FILE_H
