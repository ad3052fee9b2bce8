// A text's line breaks as its file has them: how many of each kind, counted
// whole or in pieces cut anywhere, what an edit changes in those counts, the
// kind a new break takes, and the text with every break of one kind.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "finsdeligne.h"

namespace esd {

// Found by Google Test through the argument's namespace: a failure shows the
// three counts rather than the bytes of the struct.
static void PrintTo(const ComptesFins& c, std::ostream* os)
{
    *os << "{CrLf " << c.CrLf << ", Lf " << c.Lf << ", Cr " << c.Cr << "}";
}

static void PrintTo(FinDeLigne f, std::ostream* os)
{
    *os << (f == FinDeLigne::CrLf ? "CrLf" : f == FinDeLigne::Lf ? "Lf" : "Cr");
}

}  // namespace esd

namespace {

using esd::ComptesFins;
using esd::FinDeLigne;

std::string Repete(std::string_view motif, std::size_t fois)
{
    std::string s;
    for (std::size_t i = 0; i < fois; ++i)
        s.append(motif);
    return s;
}

std::string X(std::size_t n)
{
    return std::string(n, 'x');
}

// CR and LF shown, so that a failing text can be read in the log.
std::string Visible(std::string_view s)
{
    std::string v;
    for (char c : s)
        v += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return v;
}

// The rules one byte at a time, without blocks or pieces: a CR followed by
// an LF is one break, any other CR or LF is one.
ComptesFins CompteNaif(std::string_view s)
{
    ComptesFins c;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            ++c.CrLf;
            ++i;
        } else if (s[i] == '\r') {
            ++c.Cr;
        } else if (s[i] == '\n') {
            ++c.Lf;
        }
    }
    return c;
}

ComptesFins Moins(ComptesFins a, const ComptesFins& b)
{
    a -= b;
    return a;
}

// ---------------------------------------------------------------------------
// Counting.

struct CasComptes {
    const char* nom;
    std::string texte;
    ComptesFins attendu;  // CrLf, Lf, Cr
};

void PrintTo(const CasComptes& c, std::ostream* os) { *os << c.nom; }

// Counted 16 bytes at a time, then byte by byte for the rest: the long rows
// put breaks at the edges of the blocks and of the tail, where a pair is
// carried from one to the next.
const std::vector<CasComptes> kComptes = {
    {"vide", "", {0, 0, 0}},
    {"sans_fin", "abc \xC3\xA9", {0, 0, 0}},
    {"lf", "un\ndeux\n", {0, 2, 0}},
    {"crlf", "un\r\ndeux\r\n", {2, 0, 0}},
    {"cr", "un\rdeux\r", {0, 0, 2}},
    {"melange", "p\rq\nr\r\ns\n\rt", {1, 2, 2}},
    {"lf_cr_est_deux_fins", "\n\r", {0, 1, 1}},
    {"cr_puis_crlf", "\r\r\n", {1, 0, 1}},
    {"crlf_puis_lf", "\r\n\n", {1, 1, 0}},
    {"cr_seul_en_fin", "a\r", {0, 0, 1}},
    {"crlf_dans_un_bloc", X(5) + "\r\n" + X(20), {1, 0, 0}},
    {"crlf_a_cheval_sur_deux_blocs", X(15) + "\r\n" + X(20), {1, 0, 0}},
    {"cr_en_fin_de_bloc_puis_lettre", X(15) + "\ra" + X(20), {0, 0, 1}},
    // The block after the CR holds no break at all: the CR must not reach
    // the LF that follows it, in the tail.
    {"cr_en_fin_de_bloc_puis_bloc_sans_fin", X(15) + "\r" + X(16) + "\n" + X(3), {0, 1, 1}},
    {"lf_en_tete_de_bloc_apres_lettre", X(16) + "\n" + X(16), {0, 1, 0}},
    {"crlf_du_dernier_bloc_a_la_queue", X(31) + "\r\n" + X(2), {1, 0, 0}},
    {"cr_final_en_fin_de_bloc", X(31) + "\r", {0, 0, 1}},
    {"cr_final_dans_la_queue", X(32) + "\r", {0, 0, 1}},
    {"que_des_lf", std::string(40, '\n'), {0, 40, 0}},
    {"que_des_cr", std::string(40, '\r'), {0, 0, 40}},

    {"que_des_crlf", Repete("\r\n", 20), {20, 0, 0}},
    // \n, then \r\n nineteen times, then a lone \r.
    {"lf_cr_repetes", Repete("\n\r", 20), {19, 1, 1}},
    // Three bytes a time: pairs at every place within a block.
    {"cr_puis_crlf_repetes", Repete("\r\r\n", 20), {20, 0, 20}},
    // Bytes above 127 next to breaks are not breaks.
    {"lettres_et_fins", Repete("\xC3\xA9\r\n\xE2\x82\xAC\n\r", 5), {5, 5, 5}},
};

class CompteFinsCas : public testing::TestWithParam<CasComptes> {};

TEST_P(CompteFinsCas, CompteChaqueSorte)
{
    const CasComptes& c = GetParam();
    ASSERT_EQ(CompteNaif(c.texte), c.attendu) << "the row disagrees with the rules";
    EXPECT_EQ(esd::CompteFins(c.texte), c.attendu);
}

// Cut anywhere, a CR LF pair included, and with an empty piece between:
// after each piece the counts are those of the text so far, a CR that ends
// it counted alone until the next piece says otherwise.
TEST_P(CompteFinsCas, EnMorceauxCoupesPartout)
{
    const std::string& t = GetParam().texte;
    const std::size_t n = t.size();
    const std::string_view v = t;
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = i; j <= n; ++j) {
            esd::CompteurFins compteur;
            compteur.Ajoute(v.substr(0, i));
            ASSERT_EQ(compteur.Comptes(), CompteNaif(v.substr(0, i))) << "cut at " << i;
            compteur.Ajoute({});
            compteur.Ajoute(v.substr(i, j - i));
            ASSERT_EQ(compteur.Comptes(), CompteNaif(v.substr(0, j))) << "cuts at " << i << ", " << j;
            compteur.Ajoute(v.substr(j));
            ASSERT_EQ(compteur.Comptes(), GetParam().attendu) << "cuts at " << i << ", " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FinsDeLigne, CompteFinsCas, testing::ValuesIn(kComptes),
                         [](const testing::TestParamInfo<CasComptes>& i) { return std::string(i.param.nom); });

// Texts nobody wrote by hand, breaks and bytes above 127 thick in them, fed
// whole and in pieces of any size.
// Past 255 blocks of 16 bytes with a break in every byte, each of the
// counters of 16 bytes full: whole, and in two pieces cut anywhere near the
// 255th block.
TEST(FinsDeLigne, CompteursPleins)
{
    std::string paires;
    for (int i = 0; i < 9000; ++i)
        paires += "\r\n";
    const std::pair<std::string, ComptesFins> cas[] = {
        {std::string(20000, '\n'), {0, 20000, 0}},
        {std::string(20001, '\r'), {0, 0, 20001}},
        {paires, {9000, 0, 0}},
    };
    for (const auto& [t, attendu] : cas) {
        EXPECT_EQ(esd::CompteFins(t), attendu);
        for (std::size_t coupe = 255 * 16 - 20; coupe < 255 * 16 + 20; ++coupe) {
            esd::CompteurFins c;
            c.Ajoute(std::string_view(t).substr(0, coupe));
            c.Ajoute(std::string_view(t).substr(coupe));
            ASSERT_EQ(c.Comptes(), attendu) << "cut at " << coupe;
        }
    }
}

TEST(FinsDeLigne, TextesAuHasardCommeLaLectureNaive)
{
    std::mt19937 alea(5081);
    const char octets[] = {'\r', '\n', 'a', '\xC3', '\xA9', '\r', '\n'};
    for (int essai = 0; essai < 3000; ++essai) {
        // Now and then a text of thousands of blocks, in long pieces: the
        // byte counters are added up every 255 blocks.
        const bool long_ = essai % 50 == 0;
        std::string t(long_ ? 9000 + alea() % 9000 : alea() % 200, ' ');
        for (char& c : t)
            c = octets[alea() % sizeof octets];
        const ComptesFins attendu = CompteNaif(t);
        ASSERT_EQ(esd::CompteFins(t), attendu) << "seed 5081, try " << essai << ": " << Visible(t);
        esd::CompteurFins compteur;
        for (std::size_t i = 0; i < t.size();) {
            const std::size_t n = alea() % (long_ ? 6000 : 40);
            compteur.Ajoute(std::string_view(t).substr(i, n));
            i += n;
        }
        ASSERT_EQ(compteur.Comptes(), attendu) << "seed 5081, try " << essai << ": " << Visible(t);
    }
}

// ---------------------------------------------------------------------------
// What an edit changes.

// x put between gauche and droite, given as x1 = x[0, coupe) and x2 = the
// rest, as a removal across the editor's gap gives it.
struct CasVariation {
    const char* nom;
    std::string gauche;
    std::string x;
    std::size_t coupe;
    std::string droite;
    ComptesFins ajout;  // what inserting x changes: CrLf, Lf, Cr
};

void PrintTo(const CasVariation& c, std::ostream* os) { *os << c.nom; }

const std::vector<CasVariation> kVariations = {
    {"sans_fin", "ab", "cd", 1, "ef", {0, 0, 0}},
    {"rien_insere_dans_une_paire", "a\r", "", 0, "\nb", {0, 0, 0}},
    {"lettre_dans_une_paire", "a\r", "x", 1, "\nb", {-1, 1, 1}},
    {"lf_apres_un_cr", "a\r", "\n", 1, "b", {1, 0, -1}},
    {"cr_avant_un_lf", "a", "\r", 0, "\nb", {1, -1, 0}},
    {"crlf_dans_une_paire", "a\r", "\r\n", 1, "\nb", {0, 1, 1}},
    {"lf_cr_dans_une_paire", "a\r", "\n\r", 1, "\nb", {1, 0, 0}},
    {"paire_entre_les_deux_morceaux", "a", "\r\n", 1, "b", {1, 0, 0}},
    {"paire_entre_les_deux_morceaux_dans_une_paire", "\r", "\n\r", 1, "\n", {1, 0, 0}},
    {"en_tete_du_texte", "", "\n", 1, "\nb", {0, 1, 0}},
    {"en_tete_du_texte_avant_un_lf", "", "a\r", 2, "\n", {1, -1, 0}},
    {"en_fin_du_texte_apres_un_cr", "a\r", "\r", 0, "", {0, 0, 1}},
    {"en_fin_du_texte_lf_apres_un_cr", "a\r", "\n", 0, "", {1, 0, -1}},
    {"lf_avant_ne_compte_pas", "a\n", "\n", 1, "\rb", {0, 1, 0}},
    {"cr_avant_un_cr_apres", "a\r", "x", 0, "\rb", {0, 0, 0}},
    {"lettres_puis_cr_dans_une_paire", "\r", "ab\r", 2, "\n", {0, 0, 1}},
    {"long_morceau_dans_une_paire", "a\r", X(20) + "\r\n" + X(20) + "\r", 21, "\n", {1, 0, 1}},
};

class VariationFinsCas : public testing::TestWithParam<CasVariation> {};

TEST_P(VariationFinsCas, DifferenceDesComptesAvantEtApres)
{
    const CasVariation& c = GetParam();
    const std::string sans = c.gauche + c.droite;
    const std::string avec = c.gauche + c.x + c.droite;
    ASSERT_EQ(Moins(CompteNaif(avec), CompteNaif(sans)), c.ajout) << "the row disagrees with the rules";
    const char avant = c.gauche.empty() ? '\0' : c.gauche.back();
    const char apres = c.droite.empty() ? '\0' : c.droite.front();
    const std::string_view x = c.x;
    const ComptesFins v = esd::VariationFins(avant, x.substr(0, c.coupe), x.substr(c.coupe), apres);
    // Inserted: the counts go from those of sans to those of avec; removed,
    // back again.
    EXPECT_EQ(v, Moins(esd::CompteFins(avec), esd::CompteFins(sans)));
    EXPECT_EQ(Moins(ComptesFins{}, v), Moins(esd::CompteFins(sans), esd::CompteFins(avec)));
}

INSTANTIATE_TEST_SUITE_P(FinsDeLigne, VariationFinsCas, testing::ValuesIn(kVariations),
                         [](const testing::TestParamInfo<CasVariation>& i) { return std::string(i.param.nom); });

// Every text of up to five bytes of CR, LF and a letter; every part of it
// taken out, at every place, cut in two at every place.
TEST(FinsDeLigne, VariationDeToutPetitTexte)
{
    const char alphabet[] = {'\r', '\n', 'a'};
    std::vector<std::string> textes{""};
    for (std::size_t debut = 0; textes.back().size() < 5;) {
        const std::size_t fin = textes.size();
        for (std::size_t k = debut; k < fin; ++k)
            for (char c : alphabet)
                textes.push_back(textes[k] + c);
        debut = fin;
    }
    ASSERT_EQ(textes.size(), 1u + 3 + 9 + 27 + 81 + 243);
    for (const std::string& s : textes) {
        const std::string_view v = s;
        const ComptesFins tout = esd::CompteFins(s);
        ASSERT_EQ(tout, CompteNaif(s)) << Visible(s);
        for (std::size_t i = 0; i <= s.size(); ++i) {
            for (std::size_t j = i; j <= s.size(); ++j) {
                const std::string reste = s.substr(0, i) + s.substr(j);
                const ComptesFins attendu = Moins(tout, esd::CompteFins(reste));
                const char avant = i > 0 ? s[i - 1] : '\0';
                const char apres = j < s.size() ? s[j] : '\0';
                for (std::size_t k = i; k <= j; ++k) {
                    ASSERT_EQ(esd::VariationFins(avant, v.substr(i, k - i), v.substr(k, j - k), apres), attendu)
                        << Visible(s) << ": [" << i << ", " << j << ") cut at " << k;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The kind a new break takes.

struct CasDominante {
    const char* nom;
    std::string texte;
    FinDeLigne parDefaut;
    FinDeLigne attendu;
};

void PrintTo(const CasDominante& c, std::ostream* os) { *os << c.nom; }

const std::vector<CasDominante> kDominantes = {
    {"vide_donne_le_defaut_lf", "", FinDeLigne::Lf, FinDeLigne::Lf},
    {"vide_donne_le_defaut_crlf", "", FinDeLigne::CrLf, FinDeLigne::CrLf},
    {"sans_fin_donne_le_defaut_cr", "abc", FinDeLigne::Cr, FinDeLigne::Cr},
    {"majorite_lf", "a\r\nb\nc\n", FinDeLigne::CrLf, FinDeLigne::Lf},
    {"majorite_crlf", "a\nb\r\nc\r\n", FinDeLigne::Lf, FinDeLigne::CrLf},
    {"majorite_cr", "a\rb\r\nc\r", FinDeLigne::Lf, FinDeLigne::Cr},
    {"un_cr_seul_en_fin", "abc\r", FinDeLigne::Lf, FinDeLigne::Cr},
    {"egalite_crlf_d_abord", "a\r\nb\nc", FinDeLigne::Lf, FinDeLigne::CrLf},
    {"egalite_lf_d_abord", "a\nb\r\nc", FinDeLigne::CrLf, FinDeLigne::Lf},
    {"egalite_lf_cr", "\n\r", FinDeLigne::CrLf, FinDeLigne::Lf},
    {"egalite_cr_lf", "a\rb\n", FinDeLigne::Lf, FinDeLigne::Cr},
    {"egalite_des_trois_cr_d_abord", "\rx\ny\r\n", FinDeLigne::Lf, FinDeLigne::Cr},
    // The CR of a pair is no CR alone.
    {"egalite_des_trois_la_paire_d_abord", "x\r\ny\rz\n", FinDeLigne::Cr, FinDeLigne::CrLf},
    // Nor is the LF of a pair an LF alone: the first of the tied kinds met
    // is the lone CR after the pair.
    {"egalite_apres_une_paire_hors_course", "\r\na\rb\nc\nd\r", FinDeLigne::Lf, FinDeLigne::Cr},
    {"premiere_fin_hors_course", "\na\rb\rc\r\nd\r\n", FinDeLigne::Lf, FinDeLigne::Cr},
    {"egalite_decidee_loin", X(40) + "\n" + X(20) + "\r\n\r\n\n", FinDeLigne::CrLf, FinDeLigne::Lf},
};

class FinDominanteCas : public testing::TestWithParam<CasDominante> {};

TEST_P(FinDominanteCas, LaPlusNombreusePuisLaPremiere)
{
    const CasDominante& c = GetParam();
    EXPECT_EQ(esd::FinDominante(c.texte, esd::CompteFins(c.texte), c.parDefaut), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(FinsDeLigne, FinDominanteCas, testing::ValuesIn(kDominantes),
                         [](const testing::TestParamInfo<CasDominante>& i) { return std::string(i.param.nom); });

// ---------------------------------------------------------------------------
// Conversion.

struct CasConversion {
    const char* nom;
    std::string texte;
    std::string versCrLf;
    std::string versLf;
    std::string versCr;
};

void PrintTo(const CasConversion& c, std::ostream* os) { *os << c.nom; }

const std::vector<CasConversion> kConversions = {
    {"vide", "", "", "", ""},
    {"sans_fin", "a\xC3\xA9", "a\xC3\xA9", "a\xC3\xA9", "a\xC3\xA9"},
    {"cr_seul", "\r", "\r\n", "\n", "\r"},
    {"crlf", "a\r\nb\r\n", "a\r\nb\r\n", "a\nb\n", "a\rb\r"},
    {"lf", "a\nb\n", "a\r\nb\r\n", "a\nb\n", "a\rb\r"},
    {"cr_seul_en_fin", "a\rb\r", "a\r\nb\r\n", "a\nb\n", "a\rb\r"},
    {"lf_cr_est_deux_fins", "a\n\rb", "a\r\n\r\nb", "a\n\nb", "a\r\rb"},
    {"cr_puis_crlf", "\r\r\n", "\r\n\r\n", "\n\n", "\r\r"},
    {"que_des_fins", "\n\r\n\r", "\r\n\r\n\r\n", "\n\n\n", "\r\r\r"},
    {"melange", "p\rq\nr\r\ns\n\rt", "p\r\nq\r\nr\r\ns\r\n\r\nt", "p\nq\nr\ns\n\nt", "p\rq\rr\rs\r\rt"},
    {"lettres_autour", "\xC3\xA9\r\xE2\x82\xAC\n\xF0\x9F\x98\x80", "\xC3\xA9\r\n\xE2\x82\xAC\r\n\xF0\x9F\x98\x80",
     "\xC3\xA9\n\xE2\x82\xAC\n\xF0\x9F\x98\x80", "\xC3\xA9\r\xE2\x82\xAC\r\xF0\x9F\x98\x80"},
    {"lignes", Repete("ligne\n", 10) + "fin\r", Repete("ligne\r\n", 10) + "fin\r\n", Repete("ligne\n", 10) + "fin\n",
     Repete("ligne\r", 10) + "fin\r"},
};

class ConvertitFinsCas : public testing::TestWithParam<CasConversion> {};

TEST_P(ConvertitFinsCas, ChaqueFinDevientLaSorteDemandee)
{
    const CasConversion& c = GetParam();
    const ComptesFins avant = esd::CompteFins(c.texte);
    for (const auto& [fin, attendu] : {std::pair{FinDeLigne::CrLf, c.versCrLf}, std::pair{FinDeLigne::Lf, c.versLf},
                                       std::pair{FinDeLigne::Cr, c.versCr}}) {
        SCOPED_TRACE(testing::PrintToString(fin));
        const std::string converti = esd::ConvertitFins(c.texte, fin);
        EXPECT_EQ(converti, attendu);
        // As many breaks as before, all of one kind, and converting again
        // changes nothing.
        const ComptesFins apres = esd::CompteFins(converti);
        EXPECT_EQ(apres.Total(), avant.Total());
        EXPECT_EQ(apres.De(fin), avant.Total());
        EXPECT_EQ(esd::ConvertitFins(converti, fin), converti);
        // In two pieces cut anywhere but inside a CR LF pair, the same text.
        for (std::size_t i = 0; i <= c.texte.size(); ++i) {
            if (i > 0 && i < c.texte.size() && c.texte[i - 1] == '\r' && c.texte[i] == '\n')
                continue;
            const std::string_view t = c.texte;
            EXPECT_EQ(esd::ConvertitFins(t.substr(0, i), fin) + esd::ConvertitFins(t.substr(i), fin), attendu)
                << "cut at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FinsDeLigne, ConvertitFinsCas, testing::ValuesIn(kConversions),
                         [](const testing::TestParamInfo<CasConversion>& i) { return std::string(i.param.nom); });

}  // namespace
