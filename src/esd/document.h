// A document on its way between the disk and the editor, with no widget in
// sight: its text and whether its file begins with the UTF-8 signature. It
// comes in one way and goes out one way.
#pragma once

#include "plateforme.h"
#include "texte.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace esd {

class Chargement;

using EtatLecture = plateforme::EtatLecture;
using EtatEcriture = plateforme::EtatEcriture;

struct Document {
    EtatLecture Etat = EtatLecture::Impossible;
    // For Interrompu: the system's words for the read that failed.
    std::string Raison;
    // The file decoded (DecodeFichier), signature included.
    std::string Texte;
    // The bytes read begin with EF BB BF.
    bool AvecSignature = false;
    // What the text was decoded from: a save writes UTF-8 whatever it was.
    Encodage Source = Encodage::Utf8;
    // Which file was read, in the state it was read in: the file the
    // document is saved back to, and what tells whether another program
    // wrote it since.
    plateforme::IdentiteFichier Identite;
    // What the decoding could not keep: saving the text back makes it final.
    PertesDecodage Pertes;
    // XXH64 of the bytes read (esd::Condense), worked out as they are
    // decoded: what tells these very bytes from any others later on.
    std::uint64_t Condensat = 0;
};

// One opening, one read. The file is opened alone; only when another holder
// keeps that out is it read shared with other readers. The signature is
// decided from the very bytes read, whichever way the file was opened.
Document LisDocument(const std::string& Chemin, Encodage choisi = Encodage::Utf8);
// What a loading gave once it is over (or failed), its text left out: the
// text went wherever the loading's pieces were taken.
Document DocumentDe(const Chargement& c);

// What a save must have the user confirm before anything is written,
// decided from the target as it stands now (cible), the document's file as
// last read or written (fichier, Taille -1 for a text with no file), and
// whether the target is named as that file was (memeNom). The file is
// known by its identity, so a link or another spelling of its name leads to
// it; the name only tells a file that another program put in its place, as
// many programs save, from an unrelated file that happens to exist.
enum class Avertissement {
    Aucun,             // a new file, or the document's own, unchanged
    ExisteDeja,        // another existing file would be replaced
    ModifieAilleurs,   // the document's file was written or replaced since
};
Avertissement AvantEcriture(const plateforme::IdentiteFichier& cible,
                            const plateforme::IdentiteFichier& fichier, bool memeNom);
// The save goes back onto the document's own file, so that what its
// loading could not keep is lost for good.
bool VersFichierDuDocument(const plateforme::IdentiteFichier& cible,
                           const plateforme::IdentiteFichier& fichier, bool memeNom);

// Gives the file the signature when asked and then the text, each byte as
// it is, and makes sure it reached the disk before reporting Ecrit. The old
// content stays whole until the new one is on disk (plateforme::Remplace,
// told how by facon; ecrite gets the identity the written file has).
EtatEcriture EcrisDocument(const std::string& Chemin, std::string_view Texte, bool AvecSignature,
                           const plateforme::FaconRemplacement& facon = {},
                           plateforme::IdentiteFichier* ecrite = nullptr);

// What a save that got EcritDossierNonForce adds to its success, in the
// window and in plumerol-bom alike.
inline constexpr std::string_view DossierNonForce = "le dossier n'a pas pu être vidé sur le disque";

}  // namespace esd
