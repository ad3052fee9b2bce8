// The decisions of a save that replaces a file, made from what the system
// reports and nothing else: the same rule on every system, so that it is
// tested everywhere, with figures no test machine could produce at will.
#pragma once

#include <cstdint>

namespace esd {

// What a file system says of its room (statvfs), in the units a save needs.
struct FiguresDisque {
    std::uint64_t inodes = 0;          // all it has; 0 where it keeps no count
    std::uint64_t inodesLibres = 0;    // those a new file may take
    std::uint64_t tailleBloc = 0;      // the unit of the free room
    std::uint64_t blocsLibres = 0;     // those a new file may take
};

// No new file could be made beside the document for lack of room: whether
// writing the document in place may still end. Only when the system really
// counts inodes and has none left, and its free blocks alone hold the new
// text: the document's own blocks may be shared with a snapshot or a copy,
// and emptying it would then free nothing.
bool EcrisEnPlaceFauteDInode(const FiguresDisque& disque, std::uint64_t besoin);

}  // namespace esd
