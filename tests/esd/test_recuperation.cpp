// Unsaved edits brought back: the journal written as a copy edits, read
// back once that copy is gone, only ever onto the bytes it was made
// against.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chemins.h"
#include "document.h"
#include "finsdeligne.h"
#include "outils_tests.h"
#include "recuperation.h"
#include "script_editions.h"
#include "texte.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace essais;
namespace pf = esd::plateforme;

// The three bytes of the UTF-8 signature. Tests put it in front of a file's bytes, and its size,
// 3, is the offset at which the text begins when the signature is hidden from the editor.
const std::string BOM = "\xEF\xBB\xBF";

// ---------------------------------------------------------------------------
// The digest.

std::string OctetsEssai(std::size_t n)
{
    std::string s;
    // Byte i is (7i + 3) modulo 256: 3, 10, 17 and so on, with 255 at i = 36 and 6 at i = 37. As 7
    // is odd, the 256 values all appear before the series repeats. The reference digests below
    // were taken over these very bytes, so a change of formula makes each of them void but that of
    // length 0.
    for (std::size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    return s;
}

struct CasCondensat {
    std::size_t longueur;
    std::uint64_t attendu;   // as the reference program xxhsum -H1 gives it
};

class Condensat : public testing::TestWithParam<CasCondensat> {};

// The digest taken in one call and the one fed slice by slice are both held against an outside
// value. Comparing them with each other would let an error they share go through.
TEST_P(Condensat, ValeurDeReferenceQuellesQueSoientLesTranches)
{
    const CasCondensat& c = GetParam();
    const std::string octets = OctetsEssai(c.longueur);
    EXPECT_EQ(esd::Condense(octets), c.attendu);
    // XXH64, the algorithm of xxhsum -H1, takes its input in stripes of 32 bytes. 31 and 33 end
    // just beside a stripe, 32 and 64 exactly on one, and with 5 the slice of bytes 30 to 34 spans
    // two stripes, so what is held over between calls gets used.
    for (std::size_t tranche : {1, 5, 31, 32, 33, 64}) {
        esd::Condenseur condenseur;
        // substr shortens the last slice by itself: 33 bytes in slices of 32 give 32, then 1. For
        // the empty input the loop does not run, and the value is asked of a digest that was never
        // fed.
        for (std::size_t i = 0; i < octets.size(); i += tranche)
            condenseur.Ajoute(std::string_view(octets).substr(i, tranche));
        EXPECT_EQ(condenseur.Valeur(), c.attendu) << "slices of " << tranche;
    }
}

// The lengths reach each way XXH64 ends an input. Under 32 bytes no stripe is taken; after the
// stripes the rest goes by eights, then at most one four, then single bytes. So 31 is three
// eights, a four and three single bytes, 100 is three stripes and a four, and 300 is nine stripes,
// an eight and a four.
INSTANTIATE_TEST_SUITE_P(Recuperation, Condensat,
                         testing::Values(CasCondensat{0, 0xef46db3751d8e999}, CasCondensat{1, 0x1f25c8d0bc1f4bb6},
                                         CasCondensat{3, 0x31d2363f52e564c9}, CasCondensat{4, 0x9bb64b7d66ee9fda},
                                         CasCondensat{7, 0x9a7b149959ce60d8}, CasCondensat{8, 0xdab99d95c6f90092},
                                         CasCondensat{31, 0xa2aa5f33cc4a6119}, CasCondensat{32, 0x23c3c17ef790fd97},
                                         CasCondensat{33, 0x50a7cfc7ba588784}, CasCondensat{63, 0x5e3e54b431c7493c},
                                         CasCondensat{64, 0x0eb64b3ef6eeb01f}, CasCondensat{100, 0xa61f8d4c170fe531},
                                         CasCondensat{300, 0x240004dbee0ba6dc}));

// Read across more than one of the decoder's windows, which the digest
// follows one by one.
TEST(Recuperation, LisDocumentCondenseLesOctetsLus)
{
    DossierTemp d;
    const std::string f = d.Chemin("grand.txt");
    // The signature in front and the stray 0xFF at the end are bytes that the decoded text need
    // not hold as they are. A digest taken over the text instead of the file would therefore
    // differ from the one expected.
    const std::string octets = BOM + TexteLignes(esd::FenetreDecodage + 12345) + "\xFF\n";
    Depose(f, octets);
    const esd::Document doc = esd::LisDocument(f);
    ASSERT_EQ(doc.Etat, esd::EtatLecture::Lu);
    EXPECT_EQ(doc.Condensat, esd::Condense(octets));
    // One byte less at the front must give another digest, which shows that the signature counts
    // in it.
    EXPECT_NE(doc.Condensat, esd::Condense(octets.substr(1)));
}

// ---------------------------------------------------------------------------
// Helpers.

std::vector<std::string> Fichiers(const std::string& dossier)
{
    std::vector<std::string> noms = pf::NomsDansDossier(dossier);
    // Directory listings come in no promised order; sorted, two lists of names can be compared
    // with ==.
    std::sort(noms.begin(), noms.end());
    return noms;
}

// Gives the full path of the one journal in the folder, or an empty string if there is none, which
// some tests check for. A second journal marks the test as failed but does not stop it, as ASSERT
// cannot be used in a function that returns a value.
std::string SeulJournal(const std::string& dossier)
{
    std::string trouve;
    for (const std::string& nom : Fichiers(dossier))
        if (nom.ends_with(".journal")) {
            EXPECT_TRUE(trouve.empty()) << "two journals";
            trouve = dossier + pf::Delimiteur + nom;
        }
    return trouve;
}

// A copy that edits a text and then ends without being asked: its journal
// stays behind it.
struct Copie {
    // The seed fixes the script of edits, so a failing case fails the same way again. The text
    // starts empty and the journal has no base yet: a test that works on a file sets texte and
    // calls NouvelleBase before the first edit.
    explicit Copie(const std::string& dossier, std::uint64_t graine = 1) : script(graine)
    {
        journal = std::make_unique<esd::JournalRecuperation>(dossier);
    }
    // n edits; with tousLes, after every tousLes of them, every break of the
    // text becomes the next kind in turn.
    void Edite(int n, int tousLes = 0)
    {
        // The edit is drawn from the text's size before it, applied to texte, then told to the
        // journal with the same position. The two must stay in step: texte is the answer the
        // rebuilt text is compared with.
        for (int i = 0; i < n; ++i) {
            const Edition e = script.Suivante(texte.size());
            ScriptEditions::Applique(texte, e);
            if (e.insertion)
                journal->Insere(e.position, e.texte);
            else
                journal->Supprime(e.position, e.longueur);
            // i starts again at 0 on each call, so a call makes n / tousLes conversions: 400 edits
            // with 37 give 10 of them, after the 37th, the 74th and so on.
            if (tousLes > 0 && (i + 1) % tousLes == 0) {
                static constexpr esd::FinDeLigne Sortes[] = {esd::FinDeLigne::Lf, esd::FinDeLigne::Cr,
                                                             esd::FinDeLigne::CrLf};
                // The turn is kept in the object, not in the call. After 300 edits with 70, four
                // conversions are done, and the next call goes on with index 4 % 3 = 1, a lone CR,
                // instead of starting again at LF.
                ConvertitFins(Sortes[conversions++ % 3]);
            }
        }
    }
    void ConvertitFins(esd::FinDeLigne f)
    {
        // The journal is told only the kind of break, not the new text. Replaying it must
        // therefore convert as this call does, or each position after it would be off.
        texte = esd::ConvertitFins(texte, f);
        journal->ConvertitFins(f);
    }
    // Destroys the journal without calling Retire, so its files stay and no running copy owns them
    // any more. texte can still be read afterwards, but Edite cannot be called, as the journal
    // pointer is now null.
    void Termine() { journal.reset(); }
    std::string texte;
    ScriptEditions script;
    std::unique_ptr<esd::JournalRecuperation> journal;
    int conversions = 0;
};

// ---------------------------------------------------------------------------
// Edits brought back.

enum class Depart { SansFichier, Fichier, SignatureCachee, SignatureGardee, Utf16, Windows1252, Enregistre, EnregistreAvecSignature, EnregistreEnCours };

// editions is the number of edits made on one base; the case saved halfway makes that many twice.
struct CasAllerRetour {
    const char* nom;
    Depart depart;
    std::size_t taille;
    int editions;
    int conversionTousLes;   // 0: no conversion of the breaks
};

class AllerRetour : public testing::TestWithParam<CasAllerRetour> {};

// One round trip: set up a base, edit, end the copy, find its set, rebuild. The text rebuilt must
// equal the one kept by hand in Copie, while the document on disk keeps its own bytes.
TEST_P(AllerRetour, LeTexteReconstruitEstCeluiDeLEditeur)
{
    const CasAllerRetour& c = GetParam();
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("document \xC3\xA9.txt");
    // The seed comes from the case's numbers, so a case always plays the same edits. The copy is
    // made before its document exists; what ties them together is NouvelleBase, further down.
    Copie copie(recup, c.taille + c.editions);
    // Left as constructed, this stands for a text that has no file, which is how the case
    // SansFichier passes it on.
    esd::BaseRecuperation base;
    bool signature = false;
    std::string octets;
    // Line feeds and carriage returns alone among the CR LF pairs, some of
    // them in the middle of a letter: the breaks are read as they are, the
    // letters broken become '?', so that the text differs from the bytes.
    std::string brut = TexteLignes(c.taille);
    // Neither stride follows the length of the lines, so the breaks land at varying places in
    // them. Where both loops hit one byte, the second wins. An empty text is left alone by both.
    for (std::size_t i = 0; i < brut.size(); i += 997)
        brut[i] = '\n';
    for (std::size_t i = 500; i < brut.size(); i += 1009)
        brut[i] = '\r';
    switch (c.depart) {
    case Depart::SansFichier:
        break;
    case Depart::Fichier:
    case Depart::SignatureCachee:
    case Depart::SignatureGardee: {
        octets = (c.depart == Depart::Fichier ? "" : BOM) + brut;
        Depose(doc, octets);
        esd::Document lu = esd::LisDocument(doc);
        ASSERT_EQ(lu.Etat, esd::EtatLecture::Lu);
        // With the signature hidden, the text and its positions start 3 bytes into what was read.
        // With it kept, it is the first character of the text, the offset is 0, and AvecSignature
        // is expected false although the file starts with those bytes.
        const std::size_t debut = c.depart == Depart::SignatureCachee ? BOM.size() : 0;
        signature = debut > 0;
        base = esd::BaseChargee(doc, lu, debut);
        copie.texte = lu.Texte.substr(debut);
        const esd::ComptesFins fins = esd::CompteFins(copie.texte);
        // Decoding must leave the breaks as the file has them. If it changed some, the positions
        // in the text would no longer fit a base read again from the file.
        ASSERT_TRUE(fins == esd::CompteFins(octets));
        ASSERT_EQ(fins.Sortes(), c.taille > 0 ? 3 : 0) << "the base has breaks of every kind";
        // The base must differ from the raw bytes. Otherwise a rebuild that skipped the decoding
        // would pass unnoticed; only the empty file is exempt.
        ASSERT_EQ(copie.texte == octets.substr(debut), c.taille == 0) << "the text decoded is not the bytes";
        break;
    }
    case Depart::Utf16:
    case Depart::Windows1252: {
        // Read from another encoding: the journal names it, and the next
        // start decodes the file the same way, not as UTF-8. Each byte of
        // the UTF-8 lines is one unit of the UTF-16 file.
        const bool utf16 = c.depart == Depart::Utf16;
        octets = utf16 ? "\xFF\xFE" : "";
        // Each byte of the UTF-8 text becomes a character of its own: the two bytes C3 A9 of an
        // accented letter become C3 00 A9 00 in the UTF-16 file, hence two characters once
        // decoded. The Windows-1252 file takes the bytes unchanged and has no mark in front.
        for (const char ch : brut) {
            octets += ch;
            if (utf16)
                octets += '\0';
        }
        Depose(doc, octets);
        // The UTF-16 file is opened with UTF-8 asked for, and its mark FF FE must win over that.
        // Nothing in the other file tells its encoding, so it has to be asked for.
        const esd::Document lu = esd::LisDocument(doc, utf16 ? esd::Encodage::Utf8 : esd::Encodage::Windows1252);
        ASSERT_EQ(lu.Etat, esd::EtatLecture::Lu);
        ASSERT_EQ(lu.Source, utf16 ? esd::Encodage::Utf16LE : esd::Encodage::Windows1252);
        ASSERT_TRUE(lu.Pertes.Aucune());
        base = esd::BaseChargee(doc, lu, 0);
        copie.texte = lu.Texte;
        ASSERT_NE(copie.texte, esd::DecodeFichier(octets)) << "read as UTF-8 it would be the same text";
        break;
    }
    case Depart::Enregistre:
    case Depart::EnregistreAvecSignature:
    case Depart::EnregistreEnCours:
        // A lone CR and a NUL: what is saved is not what decoding it gives.
        copie.texte = brut + "fin\rx" + std::string(1, '\0') + "y";
        signature = c.depart == Depart::EnregistreAvecSignature;
        // The file is written before its identity is taken: the base has to carry the size and
        // date of the bytes just saved, or the rebuild would take the file for a changed one.
        ASSERT_EQ(esd::EcrisDocument(doc, copie.texte, signature), esd::EtatEcriture::Ecrit);
        // The signature is in the file but not in the text, so only the expected bytes get it;
        // positions go on counting from the text's first byte.
        octets = (signature ? BOM : "") + copie.texte;
        base = esd::BaseEnregistree(doc, esd::plateforme::IdentiteDe(doc), copie.texte, signature);
        break;
    }
    // Has to come before the first edit, since positions have a meaning only against a base.
    copie.journal->NouvelleBase(base);
    copie.Edite(c.editions, c.conversionTousLes);
    // A conversion counts as one operation, however many breaks it changes. 400 edits with one
    // every 37 make 410, and 300 with one every 70 make 304. In the case saved halfway this is the
    // count since the second base, as both halves are alike.
    const int depuisBase = c.editions + (c.conversionTousLes > 0 ? c.editions / c.conversionTousLes : 0);
    if (c.depart == Depart::EnregistreEnCours) {
        // Saved halfway: the edits after it go against the bytes saved.
        ASSERT_TRUE(copie.journal->Force());
        ASSERT_EQ(esd::EcrisDocument(doc, copie.texte, true), esd::EtatEcriture::Ecrit);
        octets = BOM + copie.texte;
        // The new base makes the earlier operations void, as the saved bytes already hold them.
        // Were they kept, the count below would be doubled and they would be applied twice. The
        // save also adds a signature, which the rebuild must now report.
        copie.journal->NouvelleBase(esd::BaseEnregistree(doc, esd::plateforme::IdentiteDe(doc), copie.texte, true));
        signature = true;
        copie.Edite(c.editions, c.conversionTousLes);
    }
    // Edits reach the disk on the journal's thread. The count on disk can be compared only once
    // Force has returned.
    ASSERT_TRUE(copie.journal->Force());
    EXPECT_EQ(copie.journal->OperationsSurDisque(), static_cast<std::uint64_t>(depuisBase));
    copie.Termine();

    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
    EXPECT_EQ(r.Operations, static_cast<std::uint64_t>(depuisBase));
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two texts of several
    // mebibytes.
    EXPECT_TRUE(r.Texte == copie.texte) << "rebuilt " << r.Texte.size() << " bytes, edited " << copie.texte.size();
    EXPECT_EQ(r.CheminDocument, c.depart == Depart::SansFichier ? std::string() : doc);
    EXPECT_EQ(r.AvecSignature, signature);
    EXPECT_EQ(r.Base.Source, c.depart == Depart::Utf16         ? esd::Encodage::Utf16LE
                             : c.depart == Depart::Windows1252 ? esd::Encodage::Windows1252
                                                               : esd::Encodage::Utf8);
    // Rebuilding gives a text in memory; the document itself must not be written.
    if (c.depart != Depart::SansFichier) {
        EXPECT_TRUE(Contenu(doc) == octets) << "the document's bytes changed";
    }
}

// An empty file and no file are separate cases: both start from an empty text, but the first must
// give back the document's path and the second an empty one. The names become part of the test
// names, so they must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Recuperation, AllerRetour,
    testing::Values(CasAllerRetour{"sans_fichier", Depart::SansFichier, 0, 400, 0},
                    CasAllerRetour{"fichier", Depart::Fichier, 3 << 20, 400, 0},
                    CasAllerRetour{"signature_cachee", Depart::SignatureCachee, 3 << 20, 400, 0},
                    CasAllerRetour{"signature_gardee_dans_le_texte", Depart::SignatureGardee, 3 << 20, 400, 0},
                    CasAllerRetour{"fichier_vide", Depart::Fichier, 0, 50, 0},
                    CasAllerRetour{"utf16", Depart::Utf16, 1 << 20, 300, 0},
                    CasAllerRetour{"windows1252", Depart::Windows1252, 1 << 20, 300, 0},
                    CasAllerRetour{"utf16_converti", Depart::Utf16, 1 << 20, 300, 40},
                    CasAllerRetour{"enregistre", Depart::Enregistre, 1 << 20, 300, 0},
                    CasAllerRetour{"enregistre_avec_signature", Depart::EnregistreAvecSignature, 1 << 20, 300, 0},
                    CasAllerRetour{"enregistre_en_cours_de_route", Depart::EnregistreEnCours, 1 << 20, 300, 0},
                    // The breaks converted now and then among the edits.
                    CasAllerRetour{"sans_fichier_converti", Depart::SansFichier, 0, 400, 37},
                    CasAllerRetour{"fichier_converti", Depart::Fichier, 3 << 20, 400, 50},
                    CasAllerRetour{"signature_cachee_convertie", Depart::SignatureCachee, 1 << 20, 300, 40},
                    CasAllerRetour{"enregistre_en_cours_de_route_converti", Depart::EnregistreEnCours, 1 << 20, 300, 70}),
    [](const testing::TestParamInfo<CasAllerRetour>& i) { return std::string(i.param.nom); });

// ---------------------------------------------------------------------------
// Line breaks: the base's as its file has them, and every break of the text
// converted at its place among the edits, the edits after it made in the
// text converted.

struct Etape {
    // One step of a script written by hand. The three helpers below fill the fields by their
    // order, so moving a field changes what they build. Positions are in bytes of the text as it
    // stands when the step is reached, after the steps before it.
    enum { Insertion, Suppression, Conversion } sorte;
    std::uint64_t position = 0;
    std::string texte;
    std::uint64_t longueur = 0;
    esd::FinDeLigne fin = esd::FinDeLigne::CrLf;
};

Etape Insere(std::uint64_t position, std::string texte)
{
    return {Etape::Insertion, position, std::move(texte)};
}

Etape Supprime(std::uint64_t position, std::uint64_t longueur)
{
    return {Etape::Suppression, position, {}, longueur};
}

Etape Convertit(esd::FinDeLigne fin)
{
    return {Etape::Conversion, 0, {}, 0, fin};
}

enum class BaseFins { SansFichier, Fichier, SignatureCachee, Enregistre };

struct CasFins {
    const char* nom;
    BaseFins base;
    std::string octets;   // the file's bytes, or the text saved
    std::vector<Etape> etapes;
    std::string attendu;
};

// googletest finds this by the type of its argument and prints the name of the case; without it, a
// failure would dump the struct's bytes.
void PrintTo(const CasFins& c, std::ostream* os)
{
    *os << c.nom;
}

// The lines hold two-byte letters, so a position counted in characters would go wrong.
std::string LignesAvec(const char* fin, int n)
{
    std::string t;
    for (int i = 0; i < n; ++i)
        t += "ligne " + std::to_string(i) + " \xC3\xA9t\xC3\xA9" + fin;
    return t;
}

class FinsRejouees : public testing::TestWithParam<CasFins> {};

TEST_P(FinsRejouees, OctetPourOctet)
{
    const CasFins& c = GetParam();
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("doc.txt");
    {
        // The journal lives in an inner block: as long as it exists, its set belongs to a running
        // copy and is not offered, and the search after the block would find nothing.
        esd::JournalRecuperation journal(recup);
        esd::BaseRecuperation base;
        switch (c.base) {
        case BaseFins::SansFichier:
            break;
        case BaseFins::Fichier:
        case BaseFins::SignatureCachee: {
            Depose(doc, c.octets);
            const esd::Document lu = esd::LisDocument(doc);
            ASSERT_EQ(lu.Etat, esd::EtatLecture::Lu);
            base = esd::BaseChargee(doc, lu, c.base == BaseFins::SignatureCachee ? BOM.size() : 0);
            break;
        }
        case BaseFins::Enregistre:
            ASSERT_EQ(esd::EcrisDocument(doc, c.octets, false), esd::EtatEcriture::Ecrit);
            base = esd::BaseEnregistree(doc, pf::IdentiteDe(doc), c.octets, false);
            break;
        }
        journal.NouvelleBase(base);
        // The steps go to the journal alone; no text is edited alongside. What must come out is
        // written by hand in the case, so the check does not lean on the program's own conversion.
        for (const Etape& e : c.etapes) {
            switch (e.sorte) {
            case Etape::Insertion:
                journal.Insere(e.position, e.texte);
                break;
            case Etape::Suppression:
                journal.Supprime(e.position, e.longueur);
                break;
            case Etape::Conversion:
                journal.ConvertitFins(e.fin);
                break;
            }
        }
        ASSERT_TRUE(journal.Force());
    }
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
    // One operation per step, even for the conversion that touches 5000 lines.
    EXPECT_EQ(r.Operations, c.etapes.size());
    EXPECT_EQ(r.AvecSignature, c.base == BaseFins::SignatureCachee);
    // Short texts go through EXPECT_EQ, which shows where they differ; for the long ones only the
    // sizes are printed.
    if (c.attendu.size() < 200) {
        EXPECT_EQ(r.Texte, c.attendu);
    } else {
        EXPECT_TRUE(r.Texte == c.attendu) << "rebuilt " << r.Texte.size() << " bytes, expected " << c.attendu.size();
    }
    if (c.base != BaseFins::SansFichier) {
        EXPECT_EQ(Contenu(doc), c.octets) << "the document's bytes changed";
    }
}

using esd::FinDeLigne;

// In melangee_puis_lf, the text after the first insertion and the conversion is 12 bytes long, so
// position 12 is its end, and the CR LF added there stays as it is, a conversion touching only
// what is before it. In deux_conversions, "a\nb" grows to 4 bytes, which makes 4 the end. In
// sans_fichier, position 2 falls between the CR and the LF of a converted break and cuts the pair.
// base_melangee ends on LF CR, which is two breaks, not one.
INSTANTIATE_TEST_SUITE_P(
    Recuperation, FinsRejouees,
    testing::Values(
        CasFins{"base_lf", BaseFins::Fichier, "un\ndeux\ntrois\n", {Insere(2, "X")}, "unX\ndeux\ntrois\n"},
        CasFins{"base_cr", BaseFins::Fichier, "un\rdeux\r", {Insere(8, "trois\r")}, "un\rdeux\rtrois\r"},
        CasFins{"base_melangee", BaseFins::Fichier, "p\rq\nr\r\ns\n\rt", {Insere(11, "!")}, "p\rq\nr\r\ns\n\rt!"},
        CasFins{"base_enregistree_melangee", BaseFins::Enregistre, "a\rb\n\r", {Insere(0, "\n")}, "\na\rb\n\r"},
        CasFins{"conversion_seule", BaseFins::Fichier, "un\ndeux\r\n", {Convertit(FinDeLigne::Cr)}, "un\rdeux\r"},
        CasFins{"melangee_puis_lf",
                BaseFins::Fichier,
                "p\rq\nr\r\ns\n\rt",
                {Insere(0, "a\r\n"), Convertit(FinDeLigne::Lf), Insere(12, "\r\nz")},
                "a\np\nq\nr\ns\n\nt\r\nz"},
        // The removal is of the text converted, two bytes shorter.
        CasFins{"cr_puis_suppression", BaseFins::Fichier, "a\r\nb\r\nc",
                {Convertit(FinDeLigne::Cr), Supprime(1, 1)}, "ab\rc"},
        // A pair cut in two by an insertion is two breaks.
        CasFins{"paire_coupee_puis_crlf", BaseFins::Fichier, "a\r\nb",
                {Insere(2, "x"), Convertit(FinDeLigne::CrLf)}, "a\r\nx\r\nb"},
        CasFins{"deux_conversions", BaseFins::Fichier, "a\nb",
                {Convertit(FinDeLigne::CrLf), Insere(4, "\n"), Convertit(FinDeLigne::Cr)}, "a\rb\r"},
        // The signature left out of the text stays out, and the positions
        // after the conversion are the text's.
        CasFins{"signature_cachee", BaseFins::SignatureCachee, BOM + "a\nb\r\n",
                {Convertit(FinDeLigne::CrLf), Insere(0, "x")}, "xa\r\nb\r\n"},
        CasFins{"sans_fichier", BaseFins::SansFichier, "",
                {Insere(0, "a\nb\r\nc"), Convertit(FinDeLigne::CrLf), Insere(2, "x")}, "a\rx\nb\r\nc"},
        CasFins{"grand_fichier_lf_en_crlf", BaseFins::Fichier, LignesAvec("\n", 5000),
                {Insere(0, "x"), Convertit(FinDeLigne::CrLf), Supprime(0, 1)}, LignesAvec("\r\n", 5000)}),
    [](const testing::TestParamInfo<CasFins>& i) { return std::string(i.param.nom); });

// A frame as the journal writes one: the payload's length and its digest
// seeded with that length, both little-endian, then the payload.
std::string Trame(const std::string& charge)
{
    const auto n = static_cast<std::uint32_t>(charge.size());
    // With the length as seed, a payload read with a wrong length does not match its digest even
    // if its bytes are good. A payload of 2 bytes makes a frame of 14: 4 for the length, 8 for the
    // digest, 2 of payload.
    const std::uint64_t condensat = esd::Condense(charge, n);
    std::string t;
    for (int i = 0; i < 4; ++i)
        t.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    for (int i = 0; i < 8; ++i)
        t.push_back(static_cast<char>((condensat >> (8 * i)) & 0xFF));
    return t + charge;
}

// charge is the payload alone; Trame gives it a right length and digest, so a refusal can only
// come from what the payload says.
struct CasTrameFins {
    const char* nom;
    std::string charge;
    std::string attendu;
    std::uint64_t operations;
};

void PrintTo(const CasTrameFins& c, std::ostream* os)
{
    *os << c.nom;
}

class TrameDeFins : public testing::TestWithParam<CasTrameFins> {};

// A whole frame that asks for a conversion no copy writes ends what is
// replayed, as a torn frame does: the frame after it, whole and valid, is
// not replayed either. The valid kinds, written the same way, are.
TEST_P(TrameDeFins, SorteInconnueFinitLaLecture)
{
    const CasTrameFins& c = GetParam();
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("doc.txt");
    // One break of each kind, so that each conversion has something to change and a conversion not
    // made shows in the text.
    Depose(doc, "un\r\ndeux\nfin\r");
    const esd::Document lu = esd::LisDocument(doc);
    {
        esd::JournalRecuperation journal(recup);
        journal.NouvelleBase(esd::BaseChargee(doc, lu, 0));
        journal.Insere(0, "a\r");
        ASSERT_TRUE(journal.Force());
    }
    const std::string journal = SeulJournal(recup);
    std::string octets = Contenu(journal).value_or("");
    ASSERT_FALSE(octets.empty());
    // Added after the copy has ended, behind its single insertion. With the next frame the journal
    // holds three operations if this one is accepted, and one if it is not.
    octets += Trame(c.charge);
    // An insertion of "Z" at position 0: the letter of the kind, the position in 8 bytes, the
    // text. If the unknown frame were merely skipped, "Z" would show at the front and the count
    // would be 2.
    octets += Trame(std::string("I") + std::string(8, '\0') + "Z");
    Depose(journal, octets);
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
    EXPECT_EQ(r.Operations, c.operations);
    EXPECT_EQ(r.Texte, c.attendu);
}

// The byte after "F" names the break: 0 for CR LF, 1 for LF, 2 for CR. Any other value ends the
// reading, and so does a payload without that byte or with one more. The lengths are given to
// std::string where the payload holds a NUL, at which the plain literal would stop.
INSTANTIATE_TEST_SUITE_P(
    Recuperation, TrameDeFins,
    testing::Values(CasTrameFins{"crlf", std::string("F\0", 2), "Za\r\nun\r\ndeux\r\nfin\r\n", 3},
                    CasTrameFins{"lf", "F\x01", "Za\nun\ndeux\nfin\n", 3},
                    CasTrameFins{"cr", "F\x02", "Za\run\rdeux\rfin\r", 3},
                    CasTrameFins{"sorte_3", "F\x03", "a\run\r\ndeux\nfin\r", 1},
                    CasTrameFins{"sorte_ff", "F\xFF", "a\run\r\ndeux\nfin\r", 1},
                    CasTrameFins{"sans_sorte", "F", "a\run\r\ndeux\nfin\r", 1},
                    CasTrameFins{"un_octet_de_trop", std::string("F\x01\0", 3), "a\run\r\ndeux\nfin\r", 1}),
    [](const testing::TestParamInfo<CasTrameFins>& i) { return std::string(i.param.nom); });

// A journal whose head an earlier copy wrote, when loading made every break
// CR LF: its edits were made against that text, and are replayed onto it,
// whatever breaks the file has. The same journal with a head of today's
// replays onto the file's own breaks.
TEST(Recuperation, TeteDUneCopieAnterieureRejoueSurDesFinsEnCrLf)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("doc.txt");
    Depose(doc, "un\ndeux\rtrois");
    const esd::Document lu = esd::LisDocument(doc);
    {
        esd::JournalRecuperation journal(recup);
        journal.NouvelleBase(esd::BaseChargee(doc, lu, 0));
        // Just after "deux" and its break, counted in CR LF.
        journal.Insere(10, "X");
        ASSERT_TRUE(journal.Force());
    }
    const std::string nom = SeulJournal(recup);
    const std::string actuel = Contenu(nom).value_or("");
    // The head: the mark, then the frame of the base, whose second byte of
    // payload holds the flags.
    const std::string marque = "PLMRJRN1";
    ASSERT_TRUE(actuel.starts_with(marque));
    // The mark takes bytes 0 to 7 and the frame's length bytes 8 to 11, low byte first. The casts
    // to unsigned keep a byte above 0x7F from being extended with its sign into the higher ones.
    const std::uint32_t n = static_cast<unsigned char>(actuel[8]) | static_cast<unsigned char>(actuel[9]) << 8 |
                            static_cast<unsigned char>(actuel[10]) << 16 | static_cast<unsigned char>(actuel[11]) << 24;
    // The payload starts at byte 20: 8 for the mark, then 12 for the frame's length and digest.
    std::string charge = actuel.substr(8 + 12, n);
    ASSERT_EQ(charge[1] & 0x4, 0x4) << "today's heads say the breaks were kept";
    // The first pass writes the head again unchanged, which shows that a frame made here is
    // accepted at all. The second clears the flag, and only that, so the other result comes from
    // the flag.
    for (const bool ancienne : {false, true}) {
        if (ancienne)
            charge[1] = static_cast<char>(charge[1] & ~0x4);
        // The head goes through Trame again because its digest covers the flags: with one bit
        // changed under the old digest it would be refused as damaged, not read as an earlier one.
        Depose(nom, marque + Trame(charge) + actuel.substr(8 + 12 + n));
        // The set found is released at the end of each pass; still held, it would be hidden from
        // the search of the next.
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
        ASSERT_EQ(orphelins.size(), 1u);
        const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
        ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
        EXPECT_EQ(r.Texte, ancienne ? "un\r\ndeux\r\nXtrois" : "un\ndeux\rtrXois") << (ancienne ? "earlier head" : "today's head");
    }
}

// ---------------------------------------------------------------------------
// A journal cut short or damaged at its end: the edits before it.

enum class Degat { DernierOctetManquant, MoitieDeLaDerniereTrame, SommeFausse, OctetsEnTrop };

struct CasDegat {
    const char* nom;
    Degat degat;
    int perdues;   // edits lost at the end
};

class FinAbimee : public testing::TestWithParam<CasDegat> {};

TEST_P(FinAbimee, EtatPrecedent)
{
    // The copy has no document, so the outcome depends on the journal alone.
    const CasDegat& c = GetParam();
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    Copie copie(recup, 7);
    copie.texte = "";
    // etats[k] is the text after k edits, from the empty text at 0 to the whole at 20. With one
    // edit lost, the rebuilt text must be etats[19], a state the editor really went through.
    std::vector<std::string> etats{copie.texte};
    for (int i = 0; i < 20; ++i) {
        copie.Edite(1);
        etats.push_back(copie.texte);
    }
    ASSERT_TRUE(copie.journal->Force());
    copie.Termine();
    const std::string journal = SeulJournal(recup);
    std::string octets = Contenu(journal).value_or("");
    // Makes sure that the damage done below, at most 10 bytes from the end, stays away from the
    // head.
    ASSERT_GT(octets.size(), 40u);
    switch (c.degat) {
    case Degat::DernierOctetManquant:
        octets.pop_back();
        break;
    case Degat::MoitieDeLaDerniereTrame:
        // A frame has 12 bytes before its payload, so removing 10 cuts into the last one and
        // leaves the one before whole.
        octets.resize(octets.size() - 10);
        break;
    case Degat::SommeFausse:
        // The length stays right and one bit of the payload is wrong: only the digest can tell.
        octets.back() = static_cast<char>(octets.back() ^ 0x20);
        break;
    case Degat::OctetsEnTrop:
        // Four bytes announce a payload of 5, but only 7 bytes follow, fewer than the 8 of a
        // digest. The frame is incomplete, and as it comes after the last edit, none is lost.
        octets += std::string("\x05\x00\x00\x00garbage", 11);
        break;
    }
    Depose(journal, octets);
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
    EXPECT_EQ(r.Operations, static_cast<std::uint64_t>(20 - c.perdues));
    EXPECT_EQ(r.Texte, etats[20 - c.perdues]);
}

INSTANTIATE_TEST_SUITE_P(Recuperation, FinAbimee,
                         testing::Values(CasDegat{"dernier_octet_manquant", Degat::DernierOctetManquant, 1},
                                         CasDegat{"moitie_de_la_derniere_trame", Degat::MoitieDeLaDerniereTrame, 1},
                                         CasDegat{"somme_fausse", Degat::SommeFausse, 1},
                                         CasDegat{"octets_en_trop", Degat::OctetsEnTrop, 0}),
                         [](const testing::TestParamInfo<CasDegat>& i) { return std::string(i.param.nom); });

TEST(Recuperation, TeteAbimeeRienALire)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    Copie copie(recup);
    copie.Edite(5);
    ASSERT_TRUE(copie.journal->Force());
    copie.Termine();
    const std::string journal = SeulJournal(recup);
    std::string octets = Contenu(journal).value_or("");
    // Leaves the mark and the 12 bytes before the first payload, without the payload that
    // describes the base. What the edits were made against is then unknown, so the answer is
    // Illisible and not an empty text.
    octets.resize(20);
    Depose(journal, octets);
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    EXPECT_EQ(esd::Reconstruit(orphelins[0]).Etat, esd::EtatReconstruction::Illisible);
}

// A read that fails while the journal or its base file is read is never
// taken for their end: nothing is rebuilt from a part of them.
TEST(Recuperation, LectureEchoueeRienDeFaux)
{
    // The failure is simulated at two thresholds, to catch a read that fails at once as well as
    // one that has already got some bytes.
    for (const std::int64_t seuil : {std::int64_t{0}, std::int64_t{100}}) {
        SCOPED_TRACE(seuil);
        DossierTemp d;
        const std::string recup = d.Chemin("recuperation");
        const std::string doc = d.Chemin("doc.txt");
        Depose(doc, std::string(300000, 'a'));
        const esd::Document lu = esd::LisDocument(doc);
        {
            esd::JournalRecuperation journal(recup);
            journal.NouvelleBase(esd::BaseChargee(doc, lu, 0));
            for (int i = 0; i < 50; ++i)
                journal.Insere(0, "une édition ");
            ASSERT_TRUE(journal.Force());
        }
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
        ASSERT_EQ(orphelins.size(), 1u);
        {
            // The failure lasts as long as this object. The set is searched for before it, so only
            // the rebuild meets it.
            const LectureSimulee panne(seuil, LectureSimulee::CodeEchec());
            // Which refusal comes back is left open; what counts is that a part is not passed off
            // as the whole.
            EXPECT_NE(esd::Reconstruit(orphelins[0]).Etat, esd::EtatReconstruction::Recupere);
        }
        // Read whole, the same set gives its text back.
        const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
        EXPECT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
        EXPECT_EQ(r.Operations, 50u);
    }
}

// Unsaved edits of a private file stay private: the folder is its owner's
// alone and so is every file the journal writes there, whatever the umask,
// and a folder an earlier version left open to others is narrowed.
TEST(Recuperation, DroitsDuProprietaireSeul)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes; on Windows the folder inherits the profile's rights";
#else
    struct Cas {
        mode_t umask;
        bool dossierLaisseOuvert;
    };
    // With a umask of 022, a file created with the usual 0666 would end as 0644, and with 000 as
    // 0666. Neither gives 0600, so the journal has to ask for narrow rights itself.
    for (const Cas c : {Cas{022, false}, Cas{000, false}, Cas{022, true}, Cas{000, true}}) {
        SCOPED_TRACE(testing::Message() << "umask " << c.umask << (c.dossierLaisseOuvert ? ", dossier en 0755" : ""));
        DossierTemp d;
        const std::string recup = d.Chemin("recuperation");
        if (c.dossierLaisseOuvert) {
            ASSERT_EQ(mkdir(recup.c_str(), 0755), 0);
            // mkdir's mode goes through the umask in force, chmod's does not: this makes sure the
            // folder really is 0755.
            ASSERT_EQ(chmod(recup.c_str(), 0755), 0);
        }
        // The umask belongs to the whole process, so the old one is kept and put back once the
        // copy is gone.
        const mode_t avant = umask(c.umask);
        {
            Copie copie(recup);
            copie.Edite(3);
            ASSERT_TRUE(copie.journal->Force());
            struct stat st;
            ASSERT_EQ(stat(recup.c_str(), &st), 0);
            // 07777 also takes in the set-id and sticky bits, which must be clear too.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            int fichiers = 0;
            for (const auto& e : fs::directory_iterator(Natif(recup))) {
                ASSERT_EQ(stat(e.path().c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
                ++fichiers;
            }
            // Counted while the copy runs. The count also keeps the loop from passing over an
            // empty folder without checking anything.
            EXPECT_EQ(fichiers, 2) << "the lock and the journal";
        }
        umask(avant);
    }
#endif
}

// A set put aside leaves the recovery folder with its journals, its lock
// gone: never offered again, its edits still there to look at.
TEST(Recuperation, ConserveeMiseDeCote)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string conserves = d.Chemin("conservees");
    Copie copie(recup);
    copie.Edite(5);
    ASSERT_TRUE(copie.journal->Force());
    copie.Termine();
    const std::string journal = SeulJournal(recup);
    const std::string octets = Contenu(journal).value_or("");
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    // The set is handed over by move, so orphelins[0] is spent afterwards. The folder it goes to
    // has not been created by the test: Conserve has to make it.
    ASSERT_TRUE(esd::Conserve(std::move(orphelins[0]), conserves));
    EXPECT_TRUE(esd::Orphelins(recup).empty());
    std::vector<std::string> restes;
    for (const auto& e : fs::directory_iterator(Natif(recup)))
        restes.push_back(e.path().filename().string());
    // The message is built only when the check fails, that is when there is a first name to show.
    EXPECT_TRUE(restes.empty()) << restes.front();
    // The journal keeps its file name in the new folder, and its bytes are compared to show that
    // it was moved and not written anew.
    const std::string garde = conserves + esd::plateforme::Delimiteur + fs::path(Natif(journal)).filename().string();
    EXPECT_EQ(Contenu(garde), octets);
}

// ---------------------------------------------------------------------------
// The file changed since: the edits are never replayed onto other bytes.

enum class Changement { Taille, DateSeule, OctetsMemeTailleMemeDate, Disparu };

struct CasChangement {
    const char* nom;
    Changement changement;
};

class BaseChangee : public testing::TestWithParam<CasChangement> {};

// Each change makes the base another file than the one edited. The rebuild must say so, give no
// text, and leave the set where it is.
TEST_P(BaseChangee, RefuseeEtGardee)
{
    const CasChangement& c = GetParam();
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("doc.txt");
    const std::string octets = TexteLignes(200000);
    Depose(doc, octets);
    // A whole second, which every file system and Wine keep as given: the
    // date is set back to it exactly below.
    const fs::file_time_type date =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(Natif(doc))) - std::chrono::hours(1);
    fs::last_write_time(Natif(doc), date);
    // Read after the date was set: the base records the size and date found here, and the cases
    // below depart from them.
    esd::Document lu = esd::LisDocument(doc);
    Copie copie(recup);
    copie.texte = lu.Texte;
    copie.journal->NouvelleBase(esd::BaseChargee(doc, lu, 0));
    copie.Edite(30);
    ASSERT_TRUE(copie.journal->Force());
    copie.Termine();

    const pf::IdentiteFichier avant = pf::IdentiteDe(doc);
    switch (c.changement) {
    case Changement::Taille:
        Depose(doc, octets + "x");
        break;
    case Changement::DateSeule:
        // The bytes are the same and only the date is 5 seconds later; that alone is enough for a
        // refusal.
        fs::last_write_time(Natif(doc), date + std::chrono::seconds(5));
        break;
    case Changement::OctetsMemeTailleMemeDate: {
        std::string autre = octets;
        // One bit flipped in the middle, then the date put back: size and date agree with the
        // base, so only the digest of the contents can tell the files apart. The two asserts make
        // sure the case really is that one.
        autre[autre.size() / 2] ^= 1;
        Depose(doc, autre);
        fs::last_write_time(Natif(doc), date);
        ASSERT_EQ(pf::IdentiteDe(doc).Date, avant.Date);
        ASSERT_EQ(pf::IdentiteDe(doc).Taille, avant.Taille);
        break;
    }
    case Changement::Disparu:
        fs::remove(Natif(doc));
        break;
    }
    {
        std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
        ASSERT_EQ(orphelins.size(), 1u);
        const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
        EXPECT_EQ(r.Etat, esd::EtatReconstruction::BaseChangee);
        EXPECT_EQ(r.CheminDocument, doc);
        // The path is still given, so the user can be told which document is concerned, but no
        // text comes with it.
        EXPECT_TRUE(r.Texte.empty());
    }
    // Still there at the next start.
    EXPECT_EQ(esd::Orphelins(recup).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Recuperation, BaseChangee,
                         testing::Values(CasChangement{"taille", Changement::Taille},
                                         CasChangement{"date_seule", Changement::DateSeule},
                                         CasChangement{"octets_meme_taille_meme_date", Changement::OctetsMemeTailleMemeDate},
                                         CasChangement{"fichier_disparu", Changement::Disparu}),
                         [](const testing::TestParamInfo<CasChangement>& i) { return std::string(i.param.nom); });

// ---------------------------------------------------------------------------
// Copies side by side.

TEST(Recuperation, UneCopieEnMarcheNEstJamaisProposee)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    // The two copies share the folder but not the seed, so their texts differ and the one rebuilt
    // shows whose set was offered.
    Copie vivante(recup, 3);
    vivante.Edite(10);
    ASSERT_TRUE(vivante.journal->Force());
    Copie morte(recup, 4);
    morte.Edite(10);
    ASSERT_TRUE(morte.journal->Force());
    morte.Termine();

    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    EXPECT_EQ(esd::Reconstruit(orphelins[0]).Texte, morte.texte);
    // While one start holds the dead copy's set, another start sees nothing.
    EXPECT_TRUE(esd::Orphelins(recup).empty());
    // Deletes the dead copy's set while the other copy is running; the files counted next are the
    // live one's lock and journal.
    esd::Abandonne(std::move(orphelins[0]));

    // The live copy's files are all still there and still its own.
    const std::size_t fichiers = Fichiers(recup).size();
    EXPECT_EQ(fichiers, 2u);
    // Searching must not touch a live copy's files, hence the count taken again after it.
    EXPECT_TRUE(esd::Orphelins(recup).empty());
    EXPECT_EQ(Fichiers(recup).size(), fichiers);
    vivante.Edite(5);
    ASSERT_TRUE(vivante.journal->Force());
    vivante.Termine();
    // Once ended, the copy is offered in its turn, with the 10 edits made before the searches and
    // the 5 made after.
    orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    EXPECT_EQ(esd::Reconstruit(orphelins[0]).Texte, vivante.texte);
}

TEST(Recuperation, LePlusRecentDAbord)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    // Minutes added to a common date, in an order that is neither that of creation nor its
    // reverse, so that sorting by creation cannot pass by luck.
    const int decalages[] = {2, 0, 3, 1};
    std::vector<std::string> textes;
    const auto maintenant = fs::file_time_type::clock::now();
    for (int i = 0; i < 4; ++i) {
        Copie copie(recup, 10 + i);
        copie.Edite(3 + i);
        ASSERT_TRUE(copie.journal->Force());
        copie.Termine();
        textes.push_back(copie.texte);
        // The journal just written is the one without a date set yet.
        for (const std::string& nom : Fichiers(recup)) {
            const fs::path chemin = Natif(recup) / Natif(nom);
            // Journals already dated lie about 10 hours back and fail this test; the fresh one is
            // less than an hour old and is the one given its date.
            if (nom.ends_with(".journal") && fs::last_write_time(chemin) > maintenant - std::chrono::hours(1))
                fs::last_write_time(chemin, maintenant - std::chrono::hours(10) + std::chrono::minutes(decalages[i]));
        }
    }
    const std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 4u);
    std::vector<std::string> obtenus;
    for (const esd::Orphelin& o : orphelins)
        obtenus.push_back(esd::Reconstruit(o).Texte);
    // By the dates given, latest first.
    const std::vector<std::string> attendus{textes[2], textes[0], textes[3], textes[1]};
    EXPECT_EQ(obtenus, attendus);
}

TEST(Recuperation, AbandonneNeLaisseRien)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    Copie copie(recup);
    copie.Edite(10);
    ASSERT_TRUE(copie.journal->Force());
    copie.Termine();
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    // Shows that there was something to delete, without which the empty folder below would prove
    // nothing.
    ASSERT_FALSE(Fichiers(recup).empty());
    esd::Abandonne(std::move(orphelins[0]));
    EXPECT_EQ(Fichiers(recup), std::vector<std::string>());
    EXPECT_TRUE(esd::Orphelins(recup).empty());
}

TEST(Recuperation, AdopteeLaDonneePasseALaNouvelleCopie)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("doc.txt");
    Depose(doc, TexteLignes(100000));
    esd::Document lu = esd::LisDocument(doc);
    Copie premiere(recup, 21);
    premiere.texte = lu.Texte;
    premiere.journal->NouvelleBase(esd::BaseChargee(doc, lu, 0));
    premiere.Edite(40);
    // A conversion is put among the operations handed over, so that adoption is checked on that
    // kind too.
    premiere.ConvertitFins(esd::FinDeLigne::Lf);
    ASSERT_TRUE(premiere.journal->Force());
    premiere.Termine();
    // Listed before the second copy exists, so these names are the first copy's alone and can all
    // be expected gone after the adoption.
    const std::vector<std::string> avant = Fichiers(recup);

    Copie seconde(recup, 22);
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
    ASSERT_EQ(r.Texte, premiere.texte);
    // Takes the set by move, along with what was rebuilt from it. From here on, the recovered
    // edits are in the second copy's journal and the first one's files are deleted.
    ASSERT_TRUE(seconde.journal->Adopte(std::move(orphelins[0]), r));
    for (const std::string& nom : avant)
        EXPECT_FALSE(pf::FichierExiste(recup + pf::Delimiteur + nom)) << nom;
    // A second crash keeps the recovered edits and the new ones.
    seconde.texte = r.Texte;
    seconde.Edite(25);
    ASSERT_TRUE(seconde.journal->Force());
    seconde.Termine();
    orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r2 = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r2.Etat, esd::EtatReconstruction::Recupere);
    EXPECT_EQ(r2.Texte, seconde.texte);
    // 40 edits and one conversion from the first copy, then 25 edits from the second: one journal
    // holds all 66, still against the original document.
    EXPECT_EQ(r2.Operations, 66u);
    EXPECT_EQ(r2.CheminDocument, doc);
}

// ---------------------------------------------------------------------------
// What leaves nothing behind.

enum class Fin { Enregistre, RetourALEtatEnregistre, NePasEnregistrer, SansModification, AutreDocumentCharge };

struct CasFin {
    const char* nom;
    Fin fin;
};

class RienDerriere : public testing::TestWithParam<CasFin> {};

// Whatever the way out, the journal must go while the copy is still running, and the rest of the
// set when it ends.
TEST_P(RienDerriere, DossierVide)
{
    const CasFin& c = GetParam();
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("doc.txt");
    Copie copie(recup);
    // The journal must be seen on disk first, or its absence later would say nothing. The case
    // without edits skips this, having none to find.
    if (c.fin != Fin::SansModification) {
        copie.Edite(30);
        ASSERT_TRUE(copie.journal->Force());
        ASSERT_EQ(copie.journal->OperationsSurDisque(), 30u);
        ASSERT_FALSE(SeulJournal(recup).empty());
    }
    switch (c.fin) {
    case Fin::Enregistre:
        ASSERT_EQ(esd::EcrisDocument(doc, copie.texte, false), esd::EtatEcriture::Ecrit);
        // As all the edits are in the file just saved, the new base has nothing pending and the
        // journal has no reason to stay.
        copie.journal->NouvelleBase(esd::BaseEnregistree(doc, esd::plateforme::IdentiteDe(doc), copie.texte, false));
        break;
    case Fin::RetourALEtatEnregistre:
    case Fin::NePasEnregistrer:
        // Going back to the saved state and refusing to save look the same to the journal: the
        // edits are no longer wanted.
        copie.journal->Retire();
        break;
    case Fin::SansModification:
        break;
    case Fin::AutreDocumentCharge: {
        Depose(doc, "autre\r\n");
        const esd::Document lu = esd::LisDocument(doc);
        // The edits belonged to the text that was replaced; kept, they would be replayed onto
        // another document.
        copie.journal->NouvelleBase(esd::BaseChargee(doc, lu, 0));
        break;
    }
    }
    // The deletion is waited for as a write would be; the folder is looked at only afterwards.
    ASSERT_TRUE(copie.journal->Force());
    EXPECT_TRUE(SeulJournal(recup).empty());
    copie.Termine();
    EXPECT_EQ(Fichiers(recup), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Recuperation, RienDerriere,
                         testing::Values(CasFin{"enregistre", Fin::Enregistre},
                                         CasFin{"retour_a_l_etat_enregistre", Fin::RetourALEtatEnregistre},
                                         CasFin{"ne_pas_enregistrer", Fin::NePasEnregistrer},
                                         CasFin{"sans_modification", Fin::SansModification},
                                         CasFin{"autre_document_charge", Fin::AutreDocumentCharge}),
                         [](const testing::TestParamInfo<CasFin>& i) { return std::string(i.param.nom); });

// Edits after the text went back to its base start a journal of their own.
TEST(Recuperation, EditionsApresRetourALaBase)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    Copie copie(recup, 5);
    copie.Edite(10);
    ASSERT_TRUE(copie.journal->Force());
    copie.journal->Retire();
    // The base is an empty text without a file, so going back to it means emptying texte as well;
    // the four edits after it count from there.
    copie.texte.clear();
    copie.Edite(4);
    ASSERT_TRUE(copie.journal->Force());
    copie.Termine();
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    // 4 and not 14: the ten edits withdrawn must not come back in front of the new ones.
    EXPECT_EQ(r.Operations, 4u);
    EXPECT_EQ(r.Texte, copie.texte);
}

// Changes of mebibytes, as replacing every match in a big text makes them,
// wait for the journal's thread in several pieces: all of them come back,
// in their order.
TEST(Recuperation, GrandesEditionsEnPlusieursMorceaux)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    Copie copie(recup);
    std::uint64_t operations = 0;
    // Made by hand instead of through Edite, for the sizes that are needed; text and journal again
    // get the same change, and the operations are counted here.
    const auto insere = [&](std::size_t position, const std::string& t) {
        copie.texte.insert(position, t);
        copie.journal->Insere(position, t);
        ++operations;
    };
    const auto supprime = [&](std::size_t position, std::size_t n) {
        copie.texte.erase(position, n);
        copie.journal->Supprime(position, n);
        ++operations;
    };
    // One edit larger than a piece, then pieces each filled by several.
    insere(0, TexteLignes(3 << 20));
    // Each round takes out 300 KiB and puts in about 700 KiB, starting only 7001 bytes after the
    // round before, hence inside what that one inserted. Two operations swapped or one lost would
    // therefore give another text. With the first insertion they make 13.
    for (std::size_t i = 0; i < 6; ++i) {
        supprime(1000 + i * 7001, 300 << 10);
        insere(1000 + i * 7001, TexteLignes(700 << 10, "mot "));
    }
    ASSERT_TRUE(copie.journal->Force());
    EXPECT_EQ(copie.journal->OperationsSurDisque(), operations);
    copie.Termine();
    std::vector<esd::Orphelin> orphelins = esd::Orphelins(recup);
    ASSERT_EQ(orphelins.size(), 1u);
    const esd::Reconstruction r = esd::Reconstruit(orphelins[0]);
    ASSERT_EQ(r.Etat, esd::EtatReconstruction::Recupere);
    EXPECT_EQ(r.Operations, operations);
    EXPECT_TRUE(r.Texte == copie.texte) << "rebuilt " << r.Texte.size() << " bytes, edited " << copie.texte.size();
}

// ---------------------------------------------------------------------------
// A folder that cannot be written: editing goes on, told once.

enum class Obstacle { FichierALaPlace, DossierParentEstUnFichier };

struct CasObstacle {
    const char* nom;
    Obstacle obstacle;
};

class DossierInutilisable : public testing::TestWithParam<CasObstacle> {};

TEST_P(DossierInutilisable, SignaleUneFois)
{
    const CasObstacle& c = GetParam();
    DossierTemp d;
    const std::string fichier = d.Chemin("pas un dossier");
    Depose(fichier, "contenu");
    // Either the folder's own name is taken by a file, or its parent is a file; in both cases the
    // folder cannot be created.
    const std::string recup = c.obstacle == Obstacle::FichierALaPlace ? fichier : fichier + pf::Delimiteur + "recuperation";
    // Atomic because the callback may run on the journal's thread. It is declared outside the
    // block so that it outlives the journal, and it is read once that one is gone.
    std::atomic<int> signalements = 0;
    {
        esd::JournalRecuperation journal(recup, [&] { ++signalements; });
        std::string texte;
        ScriptEditions script(9);
        for (int i = 0; i < 50; ++i) {
            const Edition e = script.Suivante(texte.size());
            ScriptEditions::Applique(texte, e);
            if (e.insertion)
                journal.Insere(e.position, e.texte);
            else
                journal.Supprime(e.position, e.longueur);
            if (i % 10 == 9) {
                // Five calls fail, after the edits 10, 20, 30, 40 and 50, yet the callback must
                // have run only once.
                EXPECT_FALSE(journal.Force());
            }
        }
        EXPECT_TRUE(journal.EnEchec());
        // Withdrawing and forcing after the failure must neither block nor signal again. The
        // result of Force is of no interest here.
        journal.Retire();
        journal.Force();
    }
    EXPECT_EQ(signalements.load(), 1);
    EXPECT_EQ(Contenu(fichier), std::optional<std::string>("contenu"));
    // The file in the way keeps its contents, and nothing was created beside it.
    EXPECT_EQ(Fichiers(d.Chemin()), std::vector<std::string>{"pas un dossier"});
}

INSTANTIATE_TEST_SUITE_P(Recuperation, DossierInutilisable,
                         testing::Values(CasObstacle{"fichier_a_la_place", Obstacle::FichierALaPlace},
                                         CasObstacle{"dossier_parent_est_un_fichier", Obstacle::DossierParentEstUnFichier}),
                         [](const testing::TestParamInfo<CasObstacle>& i) { return std::string(i.param.nom); });

// What is written grows with the edits, not with the document.
TEST(Recuperation, TaperDansUnGrandFichierEcritPeu)
{
    DossierTemp d;
    const std::string recup = d.Chemin("recuperation");
    const std::string doc = d.Chemin("grand.txt");
    Depose(doc, TexteLignes(std::size_t{64} << 20));
    esd::Document lu = esd::LisDocument(doc);
    ASSERT_EQ(lu.Etat, esd::EtatLecture::Lu);
    esd::JournalRecuperation journal(recup);
    journal.NouvelleBase(esd::BaseChargee(doc, lu, 0));
    for (int i = 0; i < 200; ++i) {
        // Single letters at positions that follow each other from the middle of the text, as
        // typing gives them.
        journal.Insere(static_cast<std::uint64_t>(lu.Texte.size() / 2 + i), "x");
        // Ten times in all: if each Force wrote the text again, the total would be far beyond the
        // limit.
        if (i % 20 == 19) {
            ASSERT_TRUE(journal.Force());
        }
    }
    ASSERT_TRUE(journal.Force());
    std::uintmax_t total = 0;
    for (const std::string& nom : Fichiers(recup))
        total += fs::file_size(Natif(recup) / Natif(nom));
    // The lower bound shows that the 200 letters did reach the disk. With a frame for each, an
    // insertion takes 12 + 1 + 8 + 1 = 22 bytes, about 4400 in all, far under the limit of 1 MiB
    // for a document of some 64.
    EXPECT_GT(total, 200u);
    EXPECT_LT(total, 1024u * 1024u);
}

}  // namespace
