// The keys panel: the key table as a list over the view.

#include "keys_panel.h"

#include "keys.h"

// The constructor turns the key table into one rich-text table, once, and toggle() only places,
// shows or hides it. The mouse's rows are written here by hand, since the key table has none. A
// key's words go in as markup, unescaped.
KeysPanel::KeysPanel(QWidget* parent)
    : QLabel(parent)
{
    QString rows;
    for (const Keys::Key* key = Keys::begin(); key != Keys::end(); ++key) {
        const QString name = Keys::shown(*key);
        if (!name.isEmpty())
            rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(name.toHtmlEscaped(),
                                                                               QString::fromLatin1(key->words));
    }
    rows += QStringLiteral("<tr><td><b>Right drag</b></td><td>rotate</td></tr>"
                           "<tr><td><b>Left drag</b></td><td>pan</td></tr>"
                           "<tr><td><b>Wheel</b></td><td>zoom</td></tr>");
    setText(QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">%1</table>").arg(rows));
    setTextFormat(Qt::RichText);
    setStyleSheet(QStringLiteral("QLabel { background: rgba(20, 20, 20, 200); color: #eeeeee; padding: 10px; }"));
    hide();
}

// Centred over the part of the view that can be seen.
void KeysPanel::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    // The size must be settled before the move, which centres by it: a 300x200 panel over a
    // visible 800x600 goes to (250, 200).
    adjustSize();
    const QWidget* view = parentWidget();
    // An empty region, as for a hidden view, falls back to the whole view.
    const QRect seen = view->visibleRegion().isEmpty() ? view->rect() : view->visibleRegion().boundingRect();
    move(seen.center() - rect().center());
    show();
    raise();
}
