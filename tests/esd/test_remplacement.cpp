// The decisions of a save from what the system reports: pure rules, the
// same answers on every system.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "remplacement.h"

namespace {

// No new file could be made for lack of room: the document is written in
// place only where that cannot leave it empty or cut.
TEST(Remplacement, EcrisEnPlaceFauteDInode)
{
    constexpr std::uint64_t Mio = 1 << 20;
    struct Cas {
        std::string nom;
        esd::FiguresDisque disque;
        std::uint64_t besoin;
        bool attendu;
    };
    const std::vector<Cas> table = {
        // A tmpfs or ext4 whose inodes are all taken, with room to spare.
        {"inodes epuises, place", {2, 0, 4096, 256}, 200 * 1024, true},
        {"texte vide", {2, 0, 4096, 16}, 0, true},
        // btrfs keeps no inode count: out of room means out of room.
        {"btrfs plein", {0, 0, 4096, 0}, 20 * Mio, false},
        {"btrfs avec de la place", {0, 0, 4096, 1 << 20}, 20 * Mio, false},
        // Inodes are left: the refusal was for the data.
        {"inodes restants", {1000, 10, 4096, 1 << 20}, 20 * Mio, false},
        // The room only the document's own blocks would give is not counted.
        {"place juste insuffisante", {2, 0, 4096, 5120}, 20 * Mio, false},
        {"blocs justes sans marge", {2, 0, 4096, 5120 + 16}, 20 * Mio, false},
        {"blocs et marge", {2, 0, 4096, 5120 + 80 + 16}, 20 * Mio, true},
        {"la marge manque d.un bloc", {2, 0, 4096, 16}, 1, false},
        {"taille de bloc inconnue", {2, 0, 0, 1 << 20}, 10, false},
        {"texte demesure", {2, 0, 4096, 1 << 20}, std::numeric_limits<std::uint64_t>::max(), false},
    };
    for (const Cas& c : table) {
        EXPECT_EQ(esd::EcrisEnPlaceFauteDInode(c.disque, c.besoin), c.attendu) << c.nom;
    }
}

}  // namespace
