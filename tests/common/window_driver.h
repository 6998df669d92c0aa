// What the window suites do as a user and as another program would: answer
// a dialog when it shows, choose a file in it, save a model over a file.
#ifndef WINDOW_DRIVER_H
#define WINDOW_DRIVER_H

#include "fixture_file.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>

// Runs an action on the first visible top-level widget of type T, polled from
// whatever event loop runs meanwhile: the modal dialog's own, typically.
template <typename T>
class WhenShown {
public:
    explicit WhenShown(std::function<void(T*)> action)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, action] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                T* found = qobject_cast<T*>(widget);
                if (found && found->isVisible()) {
                    poll.stop();
                    seen = true;
                    action(found);
                    return;
                }
            }
        });
        poll.start(10);
    }

    bool seen = false;

private:
    QTimer poll;
};

// Types the name in the dialog, in that folder, and clicks Open; an empty
// name presses Escape.
inline void choose(QFileDialog* dialog, const QString& folder, const QString& name)
{
    QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
    QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (name.isEmpty() || !edit || !open) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
    }
    // Typed keys complete against the directory shown, so go there first.
    dialog->setDirectory(folder);
    QTest::keyClicks(edit, name);
    QTest::mouseClick(open, Qt::LeftButton);
}

// Another program saving the file: written aside, renamed over it.
inline bool saveOver(const QString& path, const QByteArray& bytes)
{
    const QString part = path + QStringLiteral(".part~");
    return FixtureFile::write(part, bytes) && std::rename(qPrintable(part), qPrintable(path)) == 0;
}

#endif  // WINDOW_DRIVER_H
