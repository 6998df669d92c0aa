// Lines, tokens, keywords and numbers: the text rules of both readers.
#ifndef STLTEXT_H
#define STLTEXT_H

#include <cstddef>

// The text rules that both STL readers share: what a line is, which bytes
// separate tokens, how a keyword is found and how a number is read.
namespace STLText {

// Whitespace as the toolkit's "\s" classifies Latin-1: bytes 09-0D, 20, 85, A0.
// Inline: it is asked of nearly every byte of a file.
inline bool isSpace(unsigned char c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0;
}

// The line that starts at `begin`: its text ends at the first NUL byte, its
// bytes run past the line feed (or to `end`). Returns where the next line starts.
const char* lineEnd(const char* begin, const char* end, const char** textEnd);

// What counts as a keyword: its letters in any case (ASCII), anywhere in a
// line. `word` and `keyword` are given in lower case.
constexpr char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whether the bytes at p spell `word`.
inline bool spells(const char* p, const char* word)
{
    for (; *word; ++p, ++word)
        if (lower(*p) != *word)
            return false;
    return true;
}

// Whether `keyword` stands anywhere in [begin, end).
bool contains(const char* begin, const char* end, const char* keyword);

// A token converted exactly as QString::toDouble converts it, in the C locale,
// whitespace around it skipped.
bool toDouble(const char* begin, const char* end, double* value);

// Tokens `start`, `start`+1 and `start`+2 of a line, numbered as in an
// indented line (token 0 is the empty text before the first word, whether or
// not the line is indented). False when one is missing or not a number;
// `xyz` is then only partly written.
bool readNumbers(const char* begin, const char* end, int start, double xyz[3]);

}  // namespace STLText

#endif  // STLTEXT_H
