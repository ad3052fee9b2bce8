// A file on its way into the editor a piece at a time: its first part read
// and decoded at once, so that it can be shown, then the rest, which
// another thread may read while the first part is on screen. What the
// pieces' texts make together is the text LisDocument gives, and what is
// taken as the bytes pass (the losses, the digest, the line breaks) is
// what it would have taken of the whole.
#pragma once

#include "finsdeligne.h"
#include "plateforme/fichiers.h"
#include "recuperation.h"
#include "texte.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace esd {

class Chargement {
public:
    // What is read and decoded before anything is shown: a first screen of
    // text many times over, and little enough to show as fast as a small
    // file.
    static constexpr std::size_t PremierePartie = std::size_t{64} << 10;
    // The pieces the rest is read and decoded in.
    static constexpr std::size_t Morceau = std::size_t{1} << 20;
    // How many pieces of text stay valid at once (see Suite).
    static constexpr std::size_t Tampons = 3;

    // Opens the file alone (shared with other readers only where another
    // holder keeps that out) and reads its first part. Nothing throws: a
    // failure is in Etat. The file's bytes decide between UTF-8 and the
    // encodings with a mark; an 8-bit encoding is only ever chosen by the
    // user (choisi), never guessed.
    explicit Chargement(const std::string& chemin, Encodage choisi = Encodage::Utf8);
    ~Chargement();
    Chargement(const Chargement&) = delete;
    Chargement& operator=(const Chargement&) = delete;

    // Lu while nothing has gone wrong (the rest may still be to read).
    plateforme::EtatLecture Etat() const { return etat_; }
    // For Interrompu: the system's words for the read that failed.
    const std::string& Raison() const { return raison_; }
    // What the text was decoded from.
    Encodage Source() const { return source_; }
    // The file's bytes begin with the UTF-8 signature, which the text
    // leaves out.
    bool AvecSignature() const { return avecSignature_; }
    // How many of the decoded text's first bytes are the signature.
    std::size_t Cache() const { return avecSignature_ ? 3 : 0; }
    // The file's size when its reading began.
    std::int64_t Taille() const { return taille_; }
    // The whole file was in its first part: Suite has nothing left to do.
    bool Complet() const { return complet_; }
    // The text of the first part, without the signature.
    std::string_view Debut() const { return std::string_view(debut_).substr(Cache()); }

    // Reads and decodes the rest of the file, giving each piece of text to
    // recoit in order (the first part's text is not given again). A piece
    // stays valid until recoit has been given Tampons - 1 more (the last
    // ones as long as this object), so that another thread may take it in
    // while the next ones are decoded. Stops
    // between two pieces once arret is set, or when recoit returns false,
    // and then returns false with Etat unchanged and nothing more to do.
    // From any one thread, once.
    bool Suite(const std::function<bool(std::string_view)>& recoit, const std::atomic<bool>* arret = nullptr);

    // Bytes read so far: for any thread, while Suite runs.
    std::uint64_t Lus() const { return lus_.load(std::memory_order_relaxed); }

    // Once the file is read to its end (Complet, or Suite returned true
    // with Etat Lu): the file in the state it was read in, what the decoding
    // could not keep, the digest of every byte (esd::Condense), and the
    // line breaks of the text.
    const plateforme::IdentiteFichier& Identite() const { return identite_; }
    const PertesDecodage& Pertes() const { return decodeur_.Pertes(); }
    std::uint64_t Condensat() const { return condensat_; }
    ComptesFins Fins() const { return fins_.Comptes(); }

private:
    // Reads into tampon up to n bytes; false when the reading failed or the
    // file turned out longer than when it began (Etat then says so).
    bool Lis(char* tampon, std::size_t n, std::size_t& lus);
    // Takes a piece of bytes: digest, decoding into sortie_, breaks.
    std::string_view Prends(std::string_view octets);
    // The end of the file: what is final is taken, the file let go.
    void Termine();
    void Lache();

    plateforme::Poignee p_ = plateforme::PoigneeInvalide;
    plateforme::EtatLecture etat_ = plateforme::EtatLecture::Impossible;
    std::string raison_;
    Encodage source_ = Encodage::Utf8;
    bool avecSignature_ = false;
    bool complet_ = false;
    std::int64_t taille_ = -1;
    plateforme::IdentiteFichier debutIdentite_;
    plateforme::IdentiteFichier identite_;
    std::string debut_;
    // What the end of the input gave (the "?" of a unit it cut): the last
    // piece, valid as long as this object.
    std::string fin_;
    std::string sorties_[Tampons];
    std::size_t tampon_ = 0;
    DecodeurFlux decodeur_;
    Condenseur condenseur_;
    std::uint64_t condensat_ = 0;
    CompteurFins fins_;
    std::atomic<std::uint64_t> lus_{0};
};

}  // namespace esd
