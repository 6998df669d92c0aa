// The table of the window's keys and menu entries, from which the menus, the
// shortcuts, the help's list of keys and the keys panel are made.
#ifndef KEYS_H
#define KEYS_H

#include <QString>

namespace Keys {

// Who a key's slot belongs to.
enum class Receiver { Window, Application, View, MeasuresPanel, KeysPanel };

// One key or menu entry. A row with a menu is that menu's entry, in table
// order; a row without one is a key of the window alone.
struct Key {
    const char* sequence;  // as the toolkit parses it, through tr for a menu; "" for none
    const char* menu;      // "File", "View", "?", or nullptr
    const char* entry;     // the menu entry's text, or nullptr
    bool separatorBefore;  // the menu has a separator above the entry
    const char* words;     // what it does, for the help and the keys panel
    Receiver receiver;
    const char* slot;      // the receiver's slot, as SLOT() gives it
};
// Every key and entry: the menus' in their order, then the window's keys.
const Key* begin();
const Key* end();

// The key as a person reads it ("Ctrl+O"); empty for none.
QString shown(const Key& key);

// The help's list of keys, one line each.
QString helpText();

}  // namespace Keys

#endif  // KEYS_H
