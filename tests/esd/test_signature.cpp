// The class of a file's bytes, and its bytes after the signature is taken
// off or put on: every other byte kept, line breaks and U+FEFF further in
// included.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signature.h"

namespace {

using namespace std::string_literals;
using esd::Classe;

struct CasSignature {
    const char* nom;
    std::string octets;
    Classe classe;
    std::size_t signatures;
    std::uint64_t invalide;                  // for PasUtf8
    std::optional<std::string> apresRetirer; // nullopt: left as it is
    std::optional<std::string> apresAjouter; // nullopt: left as it is, or refused
    bool ajouterRefuse;
};

const std::string S = "\xEF\xBB\xBF";
const std::string Lignes = "un\r\ndeux\ntrois\rquatre\r\n\r\ncinq";
const std::string Accents = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
// U+FEFF inside the text: a character, never a signature.
const std::string FeffDedans = "a\xEF\xBB\xBF" "b";
const std::string Latin1 = "caf\xE9 cr\xE8me";

const CasSignature Cas[] = {
    {"vide", "", Classe::Vide, 0, 0, std::nullopt, std::nullopt, false},
    {"ascii_lignes_melangees", Lignes, Classe::Ascii, 0, 0, std::nullopt, S + Lignes, false},
    {"sans_signature", Accents + "\r\n", Classe::SansSignature, 0, 0, std::nullopt, S + Accents + "\r\n", false},
    {"avec_signature", S + Accents + Lignes, Classe::AvecSignature, 1, 0, Accents + Lignes, std::nullopt, false},
    {"signature_seule", S, Classe::AvecSignature, 1, 0, "", std::nullopt, false},
    {"signature_doublee", S + S + "x\n", Classe::AvecSignature, 2, 0, "x\n", std::nullopt, false},
    {"feff_au_milieu", FeffDedans, Classe::SansSignature, 0, 0, std::nullopt, S + FeffDedans, false},
    {"signature_et_feff_au_milieu", S + FeffDedans, Classe::AvecSignature, 1, 0, FeffDedans, std::nullopt, false},
    {"latin1", Latin1, Classe::PasUtf8, 0, 3, std::nullopt, std::nullopt, true},
    // A signature put before Latin-1 by mistake comes off all the same.
    {"signature_puis_latin1", S + Latin1, Classe::PasUtf8, 1, 6, Latin1, std::nullopt, true},
    {"caractere_coupe_a_la_fin", "ab\xE2\x82", Classe::PasUtf8, 0, 2, std::nullopt, std::nullopt, true},
    {"forme_trop_longue", "a\xC0\xAF", Classe::PasUtf8, 0, 1, std::nullopt, std::nullopt, true},
    {"moitie_de_paire", "ab\xED\xA0\x80", Classe::PasUtf8, 0, 2, std::nullopt, std::nullopt, true},
    {"au_dela_de_10ffff", "\xF4\x90\x80\x80", Classe::PasUtf8, 0, 0, std::nullopt, std::nullopt, true},
    {"suite_sans_tete", "abc\x80", Classe::PasUtf8, 0, 3, std::nullopt, std::nullopt, true},
    {"utf16le", "\xFF\xFE" "a\0"s, Classe::Utf16LE, 0, 0, std::nullopt, std::nullopt, true},
    {"utf16be", "\xFE\xFF\0a"s, Classe::Utf16BE, 0, 0, std::nullopt, std::nullopt, true},
    {"utf32le", "\xFF\xFE\0\0a\0\0\0"s, Classe::Utf32LE, 0, 0, std::nullopt, std::nullopt, true},
    {"utf32be", "\0\0\xFE\xFF\0\0\0a"s, Classe::Utf32BE, 0, 0, std::nullopt, std::nullopt, true},
    {"binaire", "PK\x03\x04\0\0"s, Classe::Binaire, 0, 0, std::nullopt, std::nullopt, true},
    {"binaire_signe", S + "\0"s, Classe::Binaire, 0, 0, std::nullopt, std::nullopt, true},
    {"nul_dans_les_8_premiers_kio", std::string(8191, 'a') + "\0"s, Classe::Binaire, 0, 0, std::nullopt, std::nullopt, true},
    {"nul_apres_8_kio", std::string(8192, 'a') + "\0"s, Classe::Ascii, 0, 0, std::nullopt,
     S + std::string(8192, 'a') + "\0"s, false},
};

class Signature : public testing::TestWithParam<CasSignature> {};

TEST_P(Signature, ClasseEtOctetsApres)
{
    const CasSignature& c = GetParam();
    const esd::Classement k = esd::Classifie(c.octets);
    EXPECT_EQ(esd::NomClasse(k.Sorte), esd::NomClasse(c.classe));
    EXPECT_EQ(k.Signatures, c.signatures);
    if (c.classe == Classe::PasUtf8) {
        EXPECT_EQ(k.Invalide, c.invalide);
    }

    const auto Apres = [&](esd::Operation op) -> std::optional<std::string> {
        const esd::Decision d = esd::Decide(op, k);
        if (d.Quoi != esd::Action::Change)
            return std::nullopt;
        return (d.Signature ? S : "") + c.octets.substr(d.Depuis);
    };
    EXPECT_EQ(Apres(esd::Operation::Retirer), c.apresRetirer);
    EXPECT_EQ(Apres(esd::Operation::Ajouter), c.apresAjouter);
    const esd::Decision ajout = esd::Decide(esd::Operation::Ajouter, k);
    EXPECT_EQ(ajout.Quoi == esd::Action::Refus, c.ajouterRefuse);
    EXPECT_EQ(ajout.Raison.empty(), !c.ajouterRefuse);
    // Taking off never refuses.
    EXPECT_NE(esd::Decide(esd::Operation::Retirer, k).Quoi, esd::Action::Refus);
}

// Read in pieces, whatever their size, the bytes get the class they get
// whole: signatures and characters cut between two pieces included.
TEST_P(Signature, EnMorceaux)
{
    const CasSignature& c = GetParam();
    for (const std::size_t taille : {1, 2, 3, 4, 5, 7, 13, 4096}) {
        esd::Classeur classeur;
        for (std::size_t i = 0; i < c.octets.size(); i += taille)
            classeur.Ajoute(std::string_view(c.octets).substr(i, taille));
        const esd::Classement k = classeur.Fin();
        EXPECT_EQ(esd::NomClasse(k.Sorte), esd::NomClasse(c.classe)) << taille;
        EXPECT_EQ(k.Signatures, c.signatures) << taille;
        if (c.classe == Classe::PasUtf8)
            EXPECT_EQ(k.Invalide, c.invalide) << taille;
    }
}

INSTANTIATE_TEST_SUITE_P(Signature, Signature, testing::ValuesIn(Cas),
                         [](const testing::TestParamInfo<CasSignature>& i) { return std::string(i.param.nom); });

// Every well-formed character from one byte to four, at the edges of each
// range, is valid, and every byte that cannot start one is not.
TEST(Signature, BornesDesSequences)
{
    const char* valides[] = {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xEC\xBF\xBF", "\xED\x9F\xBF",
                             "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF"};
    for (const char* v : valides) {
        bool horsAscii = false;
        EXPECT_EQ(esd::PremierOctetInvalide(std::string("abcdefgh") + v + "ijklmnop", horsAscii), std::string::npos) << v;
    }
    for (int octet : {0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xFF}) {
        bool horsAscii = false;
        const std::string t = "abcdefghij" + std::string(1, static_cast<char>(octet)) + "\x80\x80\x80";
        EXPECT_EQ(esd::PremierOctetInvalide(t, horsAscii), 10u) << octet;
        EXPECT_TRUE(horsAscii);
    }
}

// Text of ASCII and letters of two bytes is checked 32 bytes at a time: a
// stray byte, a lead without its follower, a character cut short or a
// character of three bytes met at any place of a block (its start, its
// end, across two) is told at its own offset, or found well formed.
TEST(Signature, BlocsDeTrenteDeuxOctets)
{
    std::string texte;
    std::vector<std::size_t> limites;   // offsets between two characters
    for (int i = 0; texte.size() < 130; ++i) {
        limites.push_back(texte.size());
        texte += i % 3 == 0 ? "\xC3\xA9" : "a";
    }
    struct Insertion {
        std::string octets;
        bool valide;
    };
    const Insertion insertions[] = {{"\x80", false}, {"\xC3" "a", false}, {"\xC1\xA9", false}, {"\xE2\x82" "a", false},
                                    {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true}, {"\xC3\xA9", true}};
    for (const Insertion& ins : insertions) {
        for (const std::size_t k : limites) {
            const std::string t = texte.substr(0, k) + ins.octets + texte.substr(k);
            bool horsAscii = false;
            EXPECT_EQ(esd::PremierOctetInvalide(t, horsAscii), ins.valide ? std::string::npos : k)
                << "bytes " << ins.octets.size() << " inserted at " << k;
            EXPECT_TRUE(horsAscii);
        }
        // Cut short by the very end.
        if (!ins.valide)
            continue;
        for (std::size_t coupe = 1; coupe < ins.octets.size(); ++coupe) {
            const std::string t = texte + ins.octets.substr(0, coupe);
            bool horsAscii = false;
            EXPECT_EQ(esd::PremierOctetInvalide(t, horsAscii), texte.size()) << coupe;
        }
    }
    bool horsAscii = true;
    EXPECT_EQ(esd::PremierOctetInvalide(std::string(100, 'x'), horsAscii), std::string::npos);
    EXPECT_FALSE(horsAscii);
}

// Past the first 8 KiB that decide a binary file, text of every kind of
// character, with signatures or not, a character cut or a stray byte near
// the pieces' ends, cut in pieces of every size around a character's
// length: the class and the offset are those of the bytes checked whole.
TEST(Signature, LongTexteEnMorceaux)
{
    std::string corps;
    while (corps.size() < 9000)
        corps += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    struct Variante {
        std::size_t signatures;
        std::size_t ou;       // where an insertion goes
        std::string insere;
    };
    const Variante variantes[] = {{0, 0, ""}, {1, 0, ""}, {3, 0, ""}, {1, 8190, "\xE2\x82"}, {0, 8193, "\x80"},
                                  {2, 8999, "\xF0\x9F\x98"}, {0, 9000, "\xC3"}, {1, 5, "\xEF\xBB"}, {0, 0, "\xEF\xBB"}};
    for (const Variante& v : variantes) {
        std::string octets;
        for (std::size_t i = 0; i < v.signatures; ++i)
            octets += S;
        octets += corps.substr(0, v.ou) + v.insere + corps.substr(v.ou);
        bool horsAscii = false;
        const std::size_t invalide = esd::PremierOctetInvalide(std::string_view(octets).substr(v.signatures * 3), horsAscii);
        for (const std::size_t taille : {1, 2, 3, 4, 5, 31, 32, 33, 1000, 8191, 8193}) {
            esd::Classeur classeur;
            for (std::size_t i = 0; i < octets.size(); i += taille)
                classeur.Ajoute(std::string_view(octets).substr(i, taille));
            const esd::Classement k = classeur.Fin();
            EXPECT_EQ(k.Signatures, v.signatures) << v.ou << " " << taille;
            if (invalide == std::string::npos) {
                EXPECT_EQ(k.Sorte, v.signatures > 0 ? Classe::AvecSignature : Classe::SansSignature) << v.ou << " " << taille;
            } else {
                EXPECT_EQ(k.Sorte, Classe::PasUtf8) << v.ou << " " << taille;
                EXPECT_EQ(k.Invalide, v.signatures * 3 + invalide) << v.ou << " " << taille;
            }
        }
    }
}

}  // namespace
