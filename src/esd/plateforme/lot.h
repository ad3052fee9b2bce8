// Many files saved together, as plumerol-bom does: each one as Remplace
// would, the disk flushed once per file system where the system can.
#pragma once

#include "plateforme/remplacement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

// The new content of a file that a batch replaces: the parts, then, when
// Suite is set, the file's own bytes from that offset to its end.
struct NouveauContenu {
    std::span<const std::string_view> Parties;
    std::optional<std::uint64_t> Suite;
};

// Opens an existing file to be changed by a batch, readable through Lis:
// held for writing as SondeEcriture holds it, with the same refusals.
// PoigneeInvalide when refused.
Poignee OuvrePourChanger(const std::string& nom);

// Replacements that reach the disk together, as Remplace with the same
// FaconRemplacement makes each. Ajoute takes a file opened by
// OuvrePourChanger (and read through it; the batch closes it), writes its
// new content beside it at once and keeps the file held: the file's own
// bytes are copied by the system where it can (Linux), without passing
// through this process. A file that ends there (in place,
// refused, failed) has its result at once, the others wait. Termine
// flushes the file systems of the waiting files once each (Linux: syncfs),
// then puts each new file in its file's place and flushes each folder
// once, and gives their results in the order they were added. Each file
// keeps its old bytes or gets its new ones, whatever stops the program,
// as with Remplace. Where no batch flush exists (Windows, where it needs
// administrator rights), Ajoute is Remplace, and nothing ever waits.
// The caller bounds a batch (EnAttente, OctetsEnAttente): each waiting
// file holds two descriptors.
class LotRemplacements {
public:
    explicit LotRemplacements(const FaconRemplacement& facon);
    ~LotRemplacements();
    LotRemplacements(const LotRemplacements&) = delete;
    LotRemplacements& operator=(const LotRemplacements&) = delete;

    std::optional<EtatEcriture> Ajoute(Poignee tenue, const std::string& nom, const NouveauContenu& contenu,
                                       EnPlace* enPlace);
    std::vector<EtatEcriture> Termine();
    std::size_t EnAttente() const;
    std::uint64_t OctetsEnAttente() const;

private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

}  // namespace esd::plateforme
