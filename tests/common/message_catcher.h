// The toolkit's messages caught while a test runs.
#ifndef MESSAGE_CATCHER_H
#define MESSAGE_CATCHER_H

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what the toolkit writes while the catcher lives: debug lines in
// `debug`, every other kind in `other`. With Others::PassedOn the other kinds
// also reach the handler before (QtTest's), so that declared warnings are
// matched and undeclared ones still fail the test.
class MessageCatcher {
public:
    enum class Others { Kept, PassedOn };

    explicit MessageCatcher(Others others = Others::Kept)
        : passOn(others == Others::PassedOn), outer(current()), previous(qInstallMessageHandler(&handle))
    {
        current() = this;
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(previous);
        current() = outer;
    }
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    QStringList debug;
    QStringList other;

private:
    // The handler gets no context pointer, so it finds its catcher here.
    static MessageCatcher*& current()
    {
        static MessageCatcher* catcher = nullptr;
        return catcher;
    }

    // The reader writes from its worker threads too, if it writes at all.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        static QMutex lock;
        MessageCatcher* catcher = current();
        {
            const QMutexLocker locker(&lock);
            (type == QtDebugMsg ? catcher->debug : catcher->other) << message;
        }
        if (type != QtDebugMsg && catcher->passOn)
            catcher->previous(type, context, message);
    }

    const bool passOn;
    MessageCatcher* const outer;
    const QtMessageHandler previous;
};

#endif  // MESSAGE_CATCHER_H
