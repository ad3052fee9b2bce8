// A text's line breaks, kept as its file has them: how many of each kind it
// holds, the kind a new break takes, and the text with every break of one
// kind. A CR LF pair is one break, a CR or an LF alone is one; an LF
// followed by a CR is two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace esd {

enum class FinDeLigne : unsigned char { CrLf, Lf, Cr };

constexpr std::string_view SequenceDe(FinDeLigne f)
{
    switch (f) {
    case FinDeLigne::CrLf:
        return "\r\n";
    case FinDeLigne::Lf:
        return "\n";
    case FinDeLigne::Cr:
        return "\r";
    }
    return "\n";
}

// Counts of breaks, signed so that the difference an edit makes is one too.
struct ComptesFins {
    std::int64_t CrLf = 0;
    std::int64_t Lf = 0;
    std::int64_t Cr = 0;

    std::int64_t De(FinDeLigne f) const { return f == FinDeLigne::CrLf ? CrLf : f == FinDeLigne::Lf ? Lf : Cr; }
    std::int64_t Total() const { return CrLf + Lf + Cr; }
    // How many kinds the text holds: 0 to 3.
    int Sortes() const { return (CrLf > 0) + (Lf > 0) + (Cr > 0); }
    ComptesFins& operator+=(const ComptesFins& c)
    {
        CrLf += c.CrLf;
        Lf += c.Lf;
        Cr += c.Cr;
        return *this;
    }
    ComptesFins& operator-=(const ComptesFins& c)
    {
        CrLf -= c.CrLf;
        Lf -= c.Lf;
        Cr -= c.Cr;
        return *this;
    }
    friend bool operator==(const ComptesFins&, const ComptesFins&) = default;
};

// Counts the breaks of a text given in pieces, in order, cut anywhere (a CR
// LF pair may be split between two pieces). A CR that ends the last piece
// counts alone.
class CompteurFins {
public:
    void Ajoute(std::string_view piece);
    ComptesFins Comptes() const { return {paires_, lfs_ - paires_, crs_ - paires_}; }

private:
    std::int64_t crs_ = 0;
    std::int64_t lfs_ = 0;
    std::int64_t paires_ = 0;
    bool finCr_ = false;
};

ComptesFins CompteFins(std::string_view texte);

// What putting x between the bytes avant and apres changes in the counts of
// a text (0 for the text's start or end): the breaks of avant x apres less
// those of avant apres. A removal changes them by the opposite. x may come
// in two pieces (a removal across the editor's gap), x1 then x2.
ComptesFins VariationFins(char avant, std::string_view x1, std::string_view x2, char apres);

// The kind of most of the breaks of texte, whose counts are c; on a tie, the
// kind met first. parDefaut for a text without a break.
FinDeLigne FinDominante(std::string_view texte, const ComptesFins& c, FinDeLigne parDefaut);

// texte with every break as fin. A text converted in pieces is cut outside
// CR LF pairs.
std::string ConvertitFins(std::string_view texte, FinDeLigne fin);

}  // namespace esd
