#include "remplacement.h"

namespace esd {

bool EcrisEnPlaceFauteDInode(const FiguresDisque& disque, std::uint64_t besoin)
{
    // A system without inode counts (btrfs reports 0 of 0) is out of room
    // for the data itself when it refuses a file.
    if (disque.inodes == 0 || disque.inodesLibres != 0 || disque.tailleBloc == 0) {
        return false;
    }
    // Whole blocks, and a margin for the maps that say where they are: a
    // write in place that runs out of room halfway leaves the file cut.
    const std::uint64_t blocs = besoin / disque.tailleBloc + (besoin % disque.tailleBloc != 0);
    const std::uint64_t marge = blocs / 64 + 16;
    return blocs <= disque.blocsLibres && marge <= disque.blocsLibres - blocs;
}

}  // namespace esd
