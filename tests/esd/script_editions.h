// A reproducible series of edits of a text, as a user makes them: mostly
// typing and erasing around a caret that wanders, now and then a jump
// anywhere in the text. The same seed gives the same series everywhere (the
// generator's raw output only), so a child program and its test agree.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace essais {

struct Edition {
    bool insertion = true;
    std::uint64_t position = 0;
    std::string texte;             // insertion
    std::uint64_t longueur = 0;    // removal
};

class ScriptEditions {
public:
    explicit ScriptEditions(std::uint64_t graine) : alea_(graine) {}

    Edition Suivante(std::uint64_t longueurTexte)
    {
        Edition e;
        if (Tire(16) == 0 || curseur_ > longueurTexte)
            curseur_ = Tire(longueurTexte + 1);
        e.insertion = longueurTexte == 0 || Tire(5) < 3;
        if (e.insertion) {
            static const char* const Morceaux[] = {"a", "\xC3\xA9", "\r\n", " mot", "\xE2\x82\xAC", "Z", "\t", "\xF0\x9F\x98\x80"};
            const std::uint64_t n = 1 + Tire(12);
            for (std::uint64_t i = 0; i < n; ++i)
                e.texte += Morceaux[Tire(std::size(Morceaux))];
            e.position = curseur_;
            curseur_ += e.texte.size();
        } else {
            e.position = curseur_ > 0 && Tire(2) == 0 ? curseur_ - 1 : curseur_;
            if (e.position >= longueurTexte)
                e.position = longueurTexte - 1;
            e.longueur = 1 + Tire(std::min<std::uint64_t>(24, longueurTexte - e.position));
            curseur_ = e.position;
        }
        return e;
    }

    static void Applique(std::string& texte, const Edition& e)
    {
        if (e.insertion)
            texte.insert(static_cast<std::size_t>(e.position), e.texte);
        else
            texte.erase(static_cast<std::size_t>(e.position), static_cast<std::size_t>(e.longueur));
    }

private:
    std::uint64_t Tire(std::uint64_t n) { return n == 0 ? 0 : alea_() % n; }
    std::mt19937_64 alea_;
    std::uint64_t curseur_ = 0;
};

// A text of about taille bytes of lines, UTF-8 with CR LF.
inline std::string TexteLignes(std::size_t taille, const char* motif = "ligne ")
{
    std::string t;
    t.reserve(taille + 64);
    for (std::size_t i = 0; t.size() < taille; ++i) {
        t += motif;
        t += std::to_string(i);
        t += " \xC3\xA9t\xC3\xA9\r\n";
    }
    return t;
}

}  // namespace essais
