// A document's way in and way out: the text decoded from the bytes read once,
// whether those very bytes carry the signature, and the bytes written back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "outils_tests.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace essais;

const std::string BOM = "\xEF\xBB\xBF";

struct CasLecture {
    const char* nom;
    std::string octets;
    std::string texte;
    bool signe;
};

class LectureDocument : public testing::TestWithParam<CasLecture> {};

TEST_P(LectureDocument, TexteEtSignatureDesMemesOctets)
{
    const CasLecture& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("\xCE\xB1\xE2\x82\xAC.txt");
    Depose(f, c.octets);
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
    EXPECT_EQ(doc.Texte, c.texte);
    EXPECT_EQ(doc.AvecSignature, c.signe);
    EXPECT_EQ(Contenu(f), c.octets) << "reading changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cas, LectureDocument,
    testing::Values(CasLecture{"vide", "", "", false},
                    CasLecture{"signature_seule", BOM, BOM, true},
                    // The text keeps its signature: taking it off is the window's choice.
                    CasLecture{"signe", BOM + "ab\ncd", BOM + "ab\r\ncd", true},
                    CasLecture{"deux_signatures", BOM + BOM + "x", BOM + BOM + "x", true},
                    CasLecture{"signature_plus_loin", "x" + BOM, "x" + BOM, false},
                    CasLecture{"signature_coupee", "\xEF\xBB", "", false},
                    CasLecture{"signature_mal_formee", "\xEF\xBB" "A", "?A", false},
                    CasLecture{"latin1", "\xE9t\xE9\r", "?t?\r\n", false},
                    CasLecture{"signe_puis_nul", BOM + std::string("a\0b", 3), BOM + "a", true}),
    [](const testing::TestParamInfo<CasLecture>& i) { return std::string(i.param.nom); });

TEST(Document, LectureRefusee)
{
    DossierTemp d;
    std::vector<std::string> noms = {d.Chemin("absent"), d.Chemin(), ""};
#ifdef _WIN32
    noms.push_back("NUL");
#else
    noms.push_back("/dev/null");
    const std::string fifo = d.Chemin("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    noms.push_back(fifo);
#endif
    for (const std::string& n : noms) {
        SCOPED_TRACE(n);
        const esd::Document doc = esd::LisDocument(n);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Impossible) << "and no hang";
        EXPECT_EQ(doc.Texte, "");
        EXPECT_FALSE(doc.AvecSignature);
    }
}

// Held by another program: a reader lets the document be read, but, as the
// probe could not have looked, without any signature taken for one; a writer
// keeps it out. Released, the signature is seen again.
TEST(Document, TenuAilleurs)
{
    DossierTemp d;
    const std::string f = d.Chemin("tenu.txt");
    const std::string octets = BOM + "ligne 1\r\nligne 2";
    Depose(f, octets);
    {
        Detenteur lecteur(f, Tenue::Lecture);
        ASSERT_TRUE(lecteur.Tenu());
        const esd::Document doc = esd::LisDocument(f);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
        EXPECT_EQ(doc.Texte, octets);
        EXPECT_FALSE(doc.AvecSignature);
    }
    {
        Detenteur ecrivain(f, Tenue::Exclusive);
        ASSERT_TRUE(ecrivain.Tenu());
        const esd::Document doc = esd::LisDocument(f);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Impossible);
        EXPECT_EQ(doc.Texte, "");
    }
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
    EXPECT_TRUE(doc.AvecSignature);
    EXPECT_EQ(Contenu(f), octets);
}

TEST(Document, TropGros)
{
    DossierTemp d;
    const std::string f = d.Chemin("gros.bin");
    if (!FichierCreux(f, esd::plateforme::TailleMaxLue)) {
        GTEST_SKIP() << "this file system cannot hold a 2 GiB file";
    }
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::TropGros);
    EXPECT_EQ(doc.Texte, "");
    EXPECT_FALSE(doc.AvecSignature);
}

struct CasEcriture {
    const char* nom;
    std::string texte;
    bool signe;
    std::string octets;
};

class EcritureDocument : public testing::TestWithParam<CasEcriture> {};

// Written over a longer file, so that anything left of it would show.
TEST_P(EcritureDocument, OctetsEcrits)
{
    const CasEcriture& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("\xE6\x97\xA5.txt");
    Depose(f, std::string(300000, 'z'));
    EXPECT_EQ(esd::EcrisDocument(f, c.texte, c.signe), esd::EtatEcriture::Ecrit);
    EXPECT_EQ(Contenu(f), c.octets);
    // And back in: the same text, the same choice.
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.AvecSignature, c.signe || c.texte.starts_with(BOM));
}

std::string Grand()
{
    std::string t;
    for (int i = 0; t.size() < 200000; ++i) {
        t += "ligne " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\r\n";
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, EcritureDocument,
    testing::Values(CasEcriture{"vide", "", false, ""},
                    CasEcriture{"vide_signe", "", true, BOM},
                    CasEcriture{"abc", "abc", false, "abc"},
                    CasEcriture{"abc_signe", "abc", true, BOM + "abc"},
                    CasEcriture{"deux_lignes", "a\r\nb\r\n", false, "a\r\nb\r\n"},
                    CasEcriture{"deja_signe_signe", BOM + "x", true, BOM + BOM + "x"},
                    CasEcriture{"deja_signe", BOM + "x", false, BOM + "x"},
                    CasEcriture{"octets_tels_quels", std::string("\0\r\n\x1A", 4), true, BOM + std::string("\0\r\n\x1A", 4)},
                    CasEcriture{"grand_signe", Grand(), true, BOM + Grand()}),
    [](const testing::TestParamInfo<CasEcriture>& i) { return std::string(i.param.nom); });

TEST(Document, EcritureRefusee)
{
    DossierTemp d;
    fs::create_directory(Natif(d.Chemin("sous")));
    for (const std::string& n : {d.Chemin("sous"), d.Chemin("absent") + esd::plateforme::Delimiteur + "f",
                                 std::string()}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(esd::EcrisDocument(n, "x", true), esd::EtatEcriture::CreationImpossible);
    }
    EXPECT_FALSE(fs::exists(Natif(d.Chemin("absent")))) << "no folder is created";
    // Held by anyone: not created, and above all not emptied.
    const std::string f = d.Chemin("tenu.txt");
    Depose(f, "contenu");
    for (Tenue t : {Tenue::Exclusive, Tenue::Lecture}) {
        SCOPED_TRACE(Nom(t));
        Detenteur autre(f, t);
        ASSERT_TRUE(autre.Tenu());
        EXPECT_EQ(esd::EcrisDocument(f, "autre", false), esd::EtatEcriture::CreationImpossible);
    }
    EXPECT_EQ(Contenu(f), "contenu");
}

}  // namespace
