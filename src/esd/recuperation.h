// Unsaved edits brought back after a crash, a kill or a power cut.
//
// Each running copy of Plumerol keeps a set of its own in the recovery
// folder: a lock file that it holds for its whole life (so that no other
// copy ever offers or removes what it writes), and, while its text differs
// from its base, a journal. The base is what the text was loaded from or
// last saved as: the file's path, size, last write time and a digest of its
// bytes; the journal holds the base and then the edits made since, each in
// a frame with its length and checksum. Edits are appended, never the text
// itself, so what is written grows with the edits, not with the document;
// and they are only ever replayed onto the very bytes they were made
// against.
//
// A kill at any moment leaves the previous state or the new one: frames are
// only appended, and a frame cut short at the end is read as absent; a new
// base goes to a new journal (the next generation), which is on the disk
// before the old one is removed, and the newest generation whose head is
// whole is the one that counts.
//
// The writing is done by a thread of the journal's own, which pushes the
// edits onto the disk at most a second after the first one waiting, or at
// once when asked (Force). Nothing here throws; failures are reported.
#pragma once

#include "document.h"
#include "finsdeligne.h"
#include "plateforme.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace esd {

// XXH64, streamed: the same value whatever the slices the bytes come in.
class Condenseur {
public:
    explicit Condenseur(std::uint64_t graine = 0);
    void Ajoute(std::string_view octets);
    std::uint64_t Valeur() const;

private:
    std::uint64_t acc_[4];
    std::uint64_t graine_;
    std::uint64_t total_ = 0;
    unsigned char reste_[32];
    std::size_t nReste_ = 0;
};
std::uint64_t Condense(std::string_view octets, std::uint64_t graine = 0);

// The bytes a text was loaded from or saved as.
struct BaseRecuperation {
    std::string Chemin;              // empty: a text that never had a file (the base is then empty)
    std::int64_t Taille = 0;
    std::int64_t Date = 0;           // plateforme::IdentiteFichier::Date
    std::uint64_t Condensat = 0;     // Condense of the file's bytes
    std::uint32_t Debut = 0;         // leading bytes of the text the editor left out
    bool AvecSignature = false;      // the signature was hidden from the text
    bool Decodee = true;             // the text is the bytes decoded (a file loaded), else the bytes as they are (a text saved)
    bool FinsEnCrLf = false;         // decoded with every break made CR LF, as copies before breaks were kept did
    bool TexteEntier = false;        // the file is not read back: the edits, from an empty text, are all of it
    Encodage Source = Encodage::Utf8; // what a decoded file is decoded from
};

// After LisDocument(chemin) gave d, whose text went to the editor from its
// byte debut on (3 when the signature is hidden, else 0).
BaseRecuperation BaseChargee(const std::string& chemin, const Document& d, std::size_t debut);
// After EcrisDocument(chemin, texte, avecSignature) reported Ecrit, the
// file then being identite.
BaseRecuperation BaseEnregistree(const std::string& chemin, const plateforme::IdentiteFichier& identite,
                                 std::string_view texte, bool avecSignature);
// Before chemin is overwritten in place, when its old bytes are about to
// be lost: the whole text goes into the journal as one insertion, so that
// a write cut halfway gives it back.
BaseRecuperation BaseTexteEntier(const std::string& chemin, bool avecSignature);

// The set of a copy that is no longer running, held (its lock taken) until
// this object goes: no other copy offers it meanwhile.
class Orphelin {
public:
    Orphelin() = default;
    Orphelin(Orphelin&& o) noexcept;
    Orphelin& operator=(Orphelin&& o) noexcept;
    ~Orphelin();
    std::string Id;
    std::int64_t Date = 0;   // of its newest journal: the last time it was written

private:
    friend std::vector<Orphelin> Orphelins(const std::string& dossier);
    friend void Abandonne(Orphelin&& o);
    friend bool Conserve(Orphelin&& o, const std::string& dossierConserves);
    friend struct AccesOrphelin;
    std::string dossier_;
    plateforme::Poignee verrou_ = plateforme::PoigneeInvalide;
};

// The sets in the folder whose copy is no longer running, newest first.
std::vector<Orphelin> Orphelins(const std::string& dossier);

enum class EtatReconstruction {
    Recupere,      // Texte is the text as it was, to go in the editor as a modified text
    BaseChangee,   // the base's file is gone or changed: the edits cannot be replayed; the set stays
    Illisible,     // nothing whole could be read
};
struct Reconstruction {
    EtatReconstruction Etat = EtatReconstruction::Illisible;
    std::string Texte;
    std::string CheminDocument;    // empty for a text that had no file
    bool AvecSignature = false;
    std::uint64_t Operations = 0;  // the edits replayed
    // What decoding the base file could not keep, as its opening found it:
    // saving the recovered text over that file makes it final.
    PertesDecodage Pertes;
    // What JournalRecuperation::Adopte carries over.
    BaseRecuperation Base;
    std::string Enregistrements;
};
Reconstruction Reconstruit(const Orphelin& o);

// Removes the set, for good.
void Abandonne(Orphelin&& o);
// Puts the set aside in the folder of kept sets (made when missing), where
// Orphelins never looks again: its journals stay there for whoever wants
// to look. False, the set left where it was, when it cannot be moved.
bool Conserve(Orphelin&& o, const std::string& dossierConserves);

// This copy's own set.
class JournalRecuperation {
public:
    // Creates the folder (its last level) when missing, and takes this
    // copy's lock in it. echec is called once, from whichever thread meets
    // it, the first time the folder cannot be written; editing goes on.
    explicit JournalRecuperation(std::string dossier, std::function<void()> echec = {},
                                 std::chrono::milliseconds delai = std::chrono::seconds(1));
    // Writes what waits; a journal with edits stays for the next start
    // (an end that is not a choice of the user's), the lock goes.
    ~JournalRecuperation();
    JournalRecuperation(const JournalRecuperation&) = delete;
    JournalRecuperation& operator=(const JournalRecuperation&) = delete;

    // The text is now the base's (loaded or saved): no edits to keep.
    void NouvelleBase(BaseRecuperation base);
    // Edits of the text, in byte positions of the text.
    void Insere(std::uint64_t position, std::string_view texte);
    void Supprime(std::uint64_t position, std::uint64_t longueur);
    // Every break of the text became f.
    void ConvertitFins(FinDeLigne f);
    // The text is its base's again, or dropped: no recovery data.
    void Retire();
    // The recovered set becomes this copy's: its base and edits are written
    // here, on the disk, before the set is removed. The editor is to hold
    // r.Texte. False (and the set left as it is) when that cannot be written.
    bool Adopte(Orphelin&& o, const Reconstruction& r);
    // Waits until everything given so far is on the disk. False when it
    // cannot be.
    bool Force();

    bool EnEchec() const;
    // The edits since the base that are on the disk.
    std::uint64_t OperationsSurDisque() const;

private:
    void Travaille();
    bool Ecris(bool remplacer, const BaseRecuperation& base, const std::vector<std::string>& trames);
    bool NouvelleGeneration(const BaseRecuperation& base, const std::vector<std::string>& trames);
    void RetireGeneration();
    void SignaleEchec();
    void Attend(std::unique_lock<std::mutex>& verrou);

    std::string dossier_;
    std::string id_;
    std::function<void()> echec_;
    std::chrono::milliseconds delai_;
    plateforme::Poignee verrou_ = plateforme::PoigneeInvalide;

    mutable std::mutex mutex_;
    std::condition_variable attente_;
    std::condition_variable fait_;
    // Given by the editor, not yet taken by the thread.
    BaseRecuperation base_;
    bool remplacer_ = false;
    // The frames, in pieces of about a mebibyte: one string would be
    // copied whole each time it grows, a pause of tens of milliseconds once
    // a big change has put hundreds of mebibytes in it.
    std::vector<std::string> trames_;
    std::uint64_t operations_ = 0;        // edits since the base, given
    std::uint64_t donnes_ = 0;            // calls given
    std::uint64_t ecrits_ = 0;            // calls the thread is done with
    std::chrono::steady_clock::time_point premier_{};
    bool enAttente_ = false;
    bool forcer_ = false;
    bool fin_ = false;
    bool enEchec_ = false;
    bool signale_ = false;
    std::uint64_t surDisque_ = 0;

    // The thread's own.
    plateforme::Poignee journal_ = plateforme::PoigneeInvalide;
    std::uint64_t generation_ = 0;
    bool panne_ = false;   // the journal on the disk no longer follows: nothing more until the next base

    std::thread travailleur_;
};

}  // namespace esd
