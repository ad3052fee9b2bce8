// A file read a piece at a time: its first part, shown first, then the
// rest. The pieces together are the text read whole, and what is taken as
// they pass is what the whole would give.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chargement.h"
#include "document.h"
#include "outils_tests.h"

namespace {

using namespace essais;
using esd::Chargement;

const std::string BOM = "\xEF\xBB\xBF";
constexpr std::size_t PP = Chargement::PremierePartie;

struct CasChargement {
    const char* nom;
    std::string octets;
};

void PrintTo(const CasChargement& c, std::ostream* os)
{
    *os << c.nom;
}

std::string Lignes(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += (i % 3 == 0 ? "ligne é " : i % 3 == 1 ? "line\r\n" : "x\n");
    s.resize(n);
    return s;
}

// Bytes that need care exactly where the first part ends, and further on.
std::vector<CasChargement> Cas()
{
    std::vector<CasChargement> v = {
        {"vide", ""},
        {"un_octet", "a"},
        {"signature_seule", BOM},
        {"moins_une_partie", Lignes(PP - 1)},
        {"une_partie", Lignes(PP)},
        {"une_partie_signee", BOM + Lignes(PP - 3)},
        {"une_partie_et_un_octet", Lignes(PP + 1)},
        {"plusieurs_morceaux_signes", BOM + Lignes(3 * Chargement::Morceau + 17)},
    };
    // A character of three bytes cut by the end of the first part, at each
    // of its cuts.
    for (std::size_t k = 1; k <= 3; ++k) {
        std::string s = Lignes(PP - k) + "\xE2\x82\xAC" + Lignes(100);
        v.push_back({k == 1 ? "euro_coupe_1" : k == 2 ? "euro_coupe_2" : "euro_coupe_3", s});
    }
    std::string crlf = Lignes(PP - 1) + "\r\n" + Lignes(10);
    v.push_back({"cr_lf_coupe", crlf});
    std::string malForme = Lignes(PP - 1) + "\xC3" + "\xFF" + Lignes(10) + "\xE2\x82";
    v.push_back({"mal_forme_a_la_coupe_et_a_la_fin", malForme});
    std::string nulAuDebut = "ab" + std::string(1, '\0') + Lignes(PP * 2);
    v.push_back({"nul_au_debut", nulAuDebut});
    std::string nulPlusLoin = Lignes(PP + 1000) + std::string(1, '\0') + Lignes(Chargement::Morceau);
    v.push_back({"nul_dans_la_suite", nulPlusLoin});
    std::string nulALaFin = Lignes(2 * PP) + std::string(1, '\0');
    v.push_back({"nul_au_dernier_octet", nulALaFin});
    return v;
}

class ChargementParties : public testing::TestWithParam<CasChargement> {};

TEST_P(ChargementParties, LesPartiesFontLeTexteEntier)
{
    const CasChargement& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("fichier.txt");
    Depose(f, c.octets);
    const esd::Document entier = esd::LisDocument(f);
    ASSERT_EQ(entier.Etat, esd::EtatLecture::Lu);
    const std::string attendu = entier.Texte.substr(entier.AvecSignature ? 3 : 0);

    Chargement ch(f);
    ASSERT_EQ(ch.Etat(), esd::EtatLecture::Lu);
    EXPECT_EQ(ch.AvecSignature(), entier.AvecSignature);
    EXPECT_EQ(ch.Complet(), c.octets.size() <= PP);
    const std::string debut(ch.Debut());
    EXPECT_LE(debut.size(), PP);
    EXPECT_EQ(attendu.substr(0, debut.size()), debut) << "the first part is the start of the text";
    std::string texte = debut;
    std::size_t pieces = 0;
    // The pieces given before, still valid while fewer than Tampons are.
    std::vector<std::pair<std::string_view, std::string>> enMain;
    EXPECT_TRUE(ch.Suite([&](std::string_view p) {
        EXPECT_FALSE(p.empty());
        for (const auto& [vue, copie] : enMain)
            EXPECT_TRUE(vue == copie) << "a piece changed before " << Chargement::Tampons << " more were given";
        enMain.emplace_back(p, std::string(p));
        if (enMain.size() == Chargement::Tampons)
            enMain.erase(enMain.begin());
        texte += p;
        ++pieces;
        return true;
    }));
    EXPECT_EQ(ch.Etat(), esd::EtatLecture::Lu);
    EXPECT_TRUE(texte == attendu) << "sizes " << texte.size() << " and " << attendu.size();
    if (ch.Complet()) {
        EXPECT_EQ(pieces, 0u);
    }
    EXPECT_EQ(ch.Lus(), c.octets.size());
    EXPECT_EQ(ch.Pertes(), entier.Pertes);
    EXPECT_EQ(ch.Condensat(), esd::Condense(c.octets));
    EXPECT_EQ(ch.Condensat(), entier.Condensat);
    EXPECT_TRUE(esd::plateforme::Inchange(ch.Identite(), entier.Identite));
    const esd::ComptesFins fins = esd::CompteFins(attendu);
    EXPECT_EQ(ch.Fins().CrLf, fins.CrLf);
    EXPECT_EQ(ch.Fins().Lf, fins.Lf);
    EXPECT_EQ(ch.Fins().Cr, fins.Cr);
}

INSTANTIATE_TEST_SUITE_P(Cas, ChargementParties, testing::ValuesIn(Cas()),
                         [](const testing::TestParamInfo<CasChargement>& i) { return std::string(i.param.nom); });

// A file in another encoding loaded in parts: the text the whole bytes
// decode to, whichever unit or pair the parts cut.
struct CasEncodage {
    const char* nom;
    std::string octets;
    esd::Encodage choisi;
    esd::Encodage source;
};

// Lines of UTF-16 LE, a surrogate pair astride the end of the first part
// (its high half the last unit in it) and an odd byte at the very end.
std::string Utf16(std::size_t unites, bool marque)
{
    std::string s = marque ? "\xFF\xFE" : "";
    while (s.size() < PP - 2)
        s += std::string("l\0i\0g\0n\0\xE9\0\r\0\n\0", 14);
    s.resize(PP - 2);
    s += std::string("\x3D\xD8\x00\xDE", 4);
    while (s.size() < 2 * unites)
        s += std::string("a\0\x20\x20\n\0", 6);
    return s + "z";
}

TEST(Chargement, AutresEncodagesEnParties)
{
    std::string w1252;
    for (std::size_t i = 0; w1252.size() < 2 * Chargement::Morceau; ++i)
        w1252 += "caf\xE9 \x80\x81\x9D\r\n";
    const CasEncodage cas[] = {
        {"utf16le", Utf16(3 * Chargement::Morceau / 2, true), esd::Encodage::Utf8, esd::Encodage::Utf16LE},
        {"windows1252", w1252, esd::Encodage::Windows1252, esd::Encodage::Windows1252},
        {"windows1252_signe", BOM + w1252, esd::Encodage::Windows1252, esd::Encodage::Windows1252},
        // Without a mark, UTF-16 is not guessed: read as UTF-8.
        {"utf16_sans_marque", Utf16(PP, false), esd::Encodage::Utf8, esd::Encodage::Utf8},
    };
    for (const CasEncodage& c : cas) {
        SCOPED_TRACE(c.nom);
        DossierTemp d;
        const std::string f = d.Chemin("fichier.txt");
        Depose(f, c.octets);
        esd::PertesDecodage attendues;
        const std::string attendu = esd::DecodeEn(c.source, c.octets, attendues);
        Chargement ch(f, c.choisi);
        ASSERT_EQ(ch.Etat(), esd::EtatLecture::Lu);
        EXPECT_EQ(ch.Source(), c.source);
        EXPECT_FALSE(ch.AvecSignature() && c.source != esd::Encodage::Utf8);
        std::string texte(ch.Debut());
        EXPECT_TRUE(ch.Suite([&](std::string_view p) {
            texte += p;
            return true;
        }));
        EXPECT_TRUE(texte == attendu.substr(ch.Cache())) << "sizes " << texte.size() << " and " << attendu.size();
        EXPECT_EQ(ch.Pertes(), attendues);
        EXPECT_EQ(ch.Condensat(), esd::Condense(c.octets));
        const esd::Document doc = esd::LisDocument(f, c.choisi);
        EXPECT_EQ(doc.Source, c.source);
        EXPECT_TRUE(doc.Texte == attendu);
    }
}

TEST(Chargement, ArreteEntreDeuxMorceaux)
{
    DossierTemp d;
    const std::string f = d.Chemin("grand.txt");
    Depose(f, Lignes(4 * Chargement::Morceau));
    Chargement ch(f);
    std::atomic<bool> arret{false};
    std::size_t pieces = 0;
    EXPECT_FALSE(ch.Suite(
        [&](std::string_view) {
            ++pieces;
            arret = true;
            return true;
        },
        &arret));
    EXPECT_EQ(pieces, 1u);
    EXPECT_LT(ch.Lus(), 4 * Chargement::Morceau);
    // Refused by the receiver: the same.
    Chargement refuse(f);
    EXPECT_FALSE(refuse.Suite([](std::string_view) { return false; }));
}

// A read that fails in the rest, or a rest that ends early: the loading
// says so, with the system's words, and the part given so far is all.
TEST(Chargement, LectureEchoueeDansLaSuite)
{
    DossierTemp d;
    const std::string f = d.Chemin("disque.txt");
    Depose(f, Lignes(3 * Chargement::Morceau));
    for (const int reponse : {LectureSimulee::CodeEchec(), -1}) {
        Chargement ch(f);
        ASSERT_EQ(ch.Etat(), esd::EtatLecture::Lu);
        const LectureSimulee panne(std::int64_t{2} * Chargement::Morceau, reponse);
        std::size_t recus = ch.Debut().size();
        EXPECT_FALSE(ch.Suite([&](std::string_view p) {
            recus += p.size();
            return true;
        }));
        if (reponse == -1) {
            EXPECT_EQ(ch.Etat(), esd::EtatLecture::Change);
        } else {
            EXPECT_EQ(ch.Etat(), esd::EtatLecture::Interrompu);
            EXPECT_EQ(ch.Raison(), LectureSimulee::TexteEchec());
        }
        EXPECT_LE(recus, 2 * Chargement::Morceau);
    }
}

TEST(Chargement, FichierAbsent)
{
    DossierTemp d;
    Chargement ch(d.Chemin("absent.txt"));
    EXPECT_EQ(ch.Etat(), esd::EtatLecture::Impossible);
    EXPECT_FALSE(ch.Suite([](std::string_view) { return true; }));
}

}  // namespace
