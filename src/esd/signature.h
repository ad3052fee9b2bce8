// What a file's bytes are as far as the UTF-8 signature goes, and those
// bytes with the signature taken off or put on: nothing else of them ever
// changes, neither a line break nor a U+FEFF further in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace esd {

enum class Classe {
    Vide,
    Utf32LE,
    Utf32BE,
    Utf16LE,
    Utf16BE,
    Binaire,        // a byte 0 among the first OctetsBinaire
    AvecSignature,  // valid UTF-8 after one signature or more
    SansSignature,  // valid UTF-8 with characters above ASCII, no signature
    Ascii,          // bytes below 0x80 only, none of them 0
    PasUtf8,
};

// How far a byte 0 makes a file binary, as version-control tools judge.
inline constexpr std::size_t OctetsBinaire = 8192;

struct Classement {
    Classe Sorte = Classe::Vide;
    // The signatures the bytes begin with, one after the other.
    std::size_t Signatures = 0;
    // Not UTF-8: the offset of the first byte of the first sequence that
    // is ill-formed or cut short by the end.
    std::uint64_t Invalide = 0;
};

// The checks go in this order: empty; the UTF-32 and UTF-16 signatures
// (UTF-32 LE before UTF-16 LE, whose signature begins it); binary; then
// the bytes decoded. Signatures followed by bytes that are not UTF-8 make
// the whole not UTF-8.
Classement Classifie(std::string_view octets);

// The same classes for bytes that come in pieces, one after the other, so
// that a file of any size is classed while it is read, in little memory:
// it keeps the first OctetsBinaire bytes until they are judged, and then at
// most three bytes (a signature or a character that the next piece ends)
// from one piece to the next.
class Classeur {
public:
    void Ajoute(std::string_view morceau);
    // Whether the bytes still to come can change the class no more (not
    // UTF-8, UTF-16 or -32, binary): reading may stop there.
    bool Connu() const { return connu_; }
    // The class, once the last piece is in.
    Classement Fin();

private:
    void JugeTete();
    void Decode(std::string_view octets);
    void Invalide(std::uint64_t position);

    Classement c_;
    std::string tete_;
    std::string attente_;
    // The offset of the first byte not decoded yet: attente_'s first one.
    std::uint64_t position_ = 0;
    bool teteJugee_ = false;
    bool enSignatures_ = true;
    bool horsAscii_ = false;
    bool connu_ = false;
};

// Its name, the same in text and in JSON.
std::string_view NomClasse(Classe c);

// What taking the signature off or putting it on does to a file of a
// class: nothing, a change, or a refusal with its reason. A change writes
// the signature (when Signature says so) and then the file's own bytes
// from offset Depuis to its end: every other byte stays as it was.
enum class Operation { Retirer, Ajouter };
enum class Action { Aucune, Change, Refus };
struct Decision {
    Action Quoi = Action::Aucune;
    bool Signature = false;
    std::uint64_t Depuis = 0;
    std::string Raison;
};
// retirer takes off every signature at the start, of UTF-8 and of bytes
// that are not UTF-8 alike (a signature put before Latin-1 text by
// mistake); ajouter puts one before UTF-8 and ASCII without one, leaves
// empty files and signed ones alone, and refuses the rest.
Decision Decide(Operation op, const Classement& c);

// The offset of the first byte of the first ill-formed or cut sequence, or
// npos; horsAscii tells whether any byte is 0x80 or above.
std::size_t PremierOctetInvalide(std::string_view octets, bool& horsAscii);

}  // namespace esd
