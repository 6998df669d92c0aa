// The text rules the plain way, for the plain readings of both readers.
#ifndef PLAIN_TEXT_H
#define PLAIN_TEXT_H

#include <QString>

#include <functional>

// The text rules both readers share, done the plain way: a file line by line
// through the toolkit's device, each line's text ending at its first NUL, and
// numbers split off with the toolkit's regular expression and converted with
// its own toDouble. Free of either reader's STL class, so that each one's
// plain reading can use it.
namespace PlainText {

// Calls visit with the text of each line of the file, in order, while it
// returns true; false when the file cannot be opened or visit said stop.
bool forEachLine(const QString& path, const std::function<bool(const QString&)>& visit);

// The three numbers from token `start` of `line` into xyz; an unindented line
// reads as if it were indented.
bool numbers(const QString& line, int start, double xyz[3]);

}  // namespace PlainText

#endif  // PLAIN_TEXT_H
