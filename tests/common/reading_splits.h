// The ways a load's work is split among threads and blocks, for tables.
#ifndef READING_SPLITS_H
#define READING_SPLITS_H

#include <cstddef>

// How the work of a load is split in the tests that read bytes in memory:
// the calling thread alone on the whole text, and several threads on blocks
// so small that their nominal ends fall inside lines, next to every line and
// inside long ones.
struct ReadingSplit {
    unsigned threads;
    std::size_t blockBytes;
};
constexpr ReadingSplit ReadingSplits[] = {{1, 0}, {4, 1}, {3, 23}, {8, 100}};

#endif  // READING_SPLITS_H
