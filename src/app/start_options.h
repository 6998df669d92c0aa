// What the command line asks of the window beyond the program's plain start.
#ifndef START_OPTIONS_H
#define START_OPTIONS_H

struct StartOptions {
    bool follow = true;  // reload the model's file when another program rewrites it
    bool fit = false;    // frame the model after every load and preset
    bool redrawOnChange = false;  // a repaint tick draws only what changed
    bool showChanges = false;     // a reload marks the facets it added and took away
    bool fastDraw = false;        // the model drawn from a buffer, lighter while it moves
    bool backgroundLoad = false;  // every load the window starts runs off its thread
    // Started the launcher's way (a named file, without --classic): the
    // file's name in the title, and facets lit by their winding.
    bool launcherWay = false;
};

#endif  // START_OPTIONS_H
