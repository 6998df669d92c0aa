// KeysPanel: every key and menu shortcut, over the view, from the key table.
#ifndef KEYS_PANEL_H
#define KEYS_PANEL_H

#include <QLabel>

// A panel over the middle of the view listing the keys with a word each;
// hidden at first.
class KeysPanel : public QLabel {
    Q_OBJECT

public:
    explicit KeysPanel(QWidget* parent);

public slots:
    void toggle();
};

#endif  // KEYS_PANEL_H
