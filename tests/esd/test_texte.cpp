// DecodeFichier: file bytes to the editor's text.
#include "texte.h"
#include "finsdeligne.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// The bytes are handed over from a buffer of their exact size, without the
// terminating NUL a std::string keeps after them, so that a read past the
// end is seen by the address sanitizer and cannot pass for a NUL byte.
std::string Decode(const std::string& octets) {
  const std::vector<char> tampon(octets.begin(), octets.end());
  return esd::DecodeFichier(std::string_view(tampon.data(), tampon.size()));
}

// ---------------------------------------------------------------------------
// Fixed cases.

struct Cas {
  const char* nom;
  std::string octets;
  std::string attendu;
};

void PrintTo(const Cas& cas, std::ostream* os) { *os << cas.nom; }

const std::vector<Cas> kCas = {
    // Whole files.
    {"Vide", "", ""},
    {"AsciiSeul", "abc", "abc"},
    {"SignatureEtDeuxLignes", "\xEF\xBB\xBF" "abc\r\ndef", "\xEF\xBB\xBF" "abc\r\ndef"},
    {"SignatureSeule", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    {"SignatureCoupee", "\xEF\xBB", ""},
    {"CafeLatin1", "caf\xE9\r\n", "caf?\r\n"},

    // Line breaks: every one stays as the file has it, and where it is.
    {"MelangeDeFins", "p\rq\nr\r\ns\n\rt", "p\rq\nr\r\ns\n\rt"},
    {"LfSeul", "\n", "\n"},
    {"CrSeul", "\r", "\r"},
    {"CrLfSeul", "\r\n", "\r\n"},
    {"LfCrEstDeuxFins", "\n\r", "\n\r"},
    {"CrCrLf", "a\r\r\nb", "a\r\r\nb"},
    {"CrLfLf", "a\r\n\nb", "a\r\n\nb"},
    {"LfLfLf", "\n\n\n", "\n\n\n"},
    {"CrCrCr", "\r\r\r", "\r\r\r"},
    {"FinDeFichierCrLf", "a\r\n", "a\r\n"},
    {"FinDeFichierLf", "a\n", "a\n"},
    {"FinDeFichierCr", "a\r", "a\r"},
    {"FinDeFichierLfCr", "a\n\r", "a\n\r"},
    {"LettrePuisCrEnFin", "\xC3\xA9\r", "\xC3\xA9\r"},
    {"LignesLfUnix", "un\ndeux\ntrois\n", "un\ndeux\ntrois\n"},
    {"LignesCr", "un\rdeux\rtrois\r", "un\rdeux\rtrois\r"},
    {"TabEtAutresControles", "a\tb\x0B\x0C\x1F\x7F" "c", "a\tb\x0B\x0C\x1F\x7F" "c"},

    // Valid characters of every length, and the specials, pass unchanged.
    {"DeuxOctets", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    {"TroisOctets", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    {"QuatreOctets", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"FeffAuMilieu", "a\xEF\xBB\xBF" "b", "a\xEF\xBB\xBF" "b"},
    {"EspaceInsecable", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
    {"SeparateurDeLigne", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b"},
    {"SeparateurDeParagraphe", "a\xE2\x80\xA9" "b", "a\xE2\x80\xA9" "b"},
    {"Nel", "a\xC2\x85" "b", "a\xC2\x85" "b"},
    {"BornesValides",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
     "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
     "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"NonCaracteres", "\xEF\xBF\xBE\xEF\xBF\xBF\xF4\x8F\xBF\xBE",
     "\xEF\xBF\xBE\xEF\xBF\xBF\xF4\x8F\xBF\xBE"},

    // Lone continuation bytes: one '?' each.
    {"ContinuationSeule", "a\x80" "b", "a?b"},
    {"ContinuationBF", "a\xBF" "b", "a?b"},
    {"TroisContinuations", "a\x80\x80\x80" "b", "a???b"},
    {"ContinuationApresComplet", "\xC3\xA9\xA9", "\xC3\xA9?"},

    // A character cut short in the middle: '?' for the part, then the
    // breaking byte is read on its own.
    {"Tronque2Milieu", "a\xC3" "b", "a?b"},
    {"Tronque3ApresUnMilieu", "a\xE2" "b", "a?b"},
    {"Tronque3ApresDeuxMilieu", "a\xE2\x82" "b", "a?b"},
    {"Tronque4ApresTroisMilieu", "a\xF0\x9F\x98" "b", "a?b"},
    {"TronqueSuiviDUnMeneur", "\xE2\x82\xC3\xA9", "?\xC3\xA9"},
    {"TronqueSuiviDUnTronque", "\xE2\x82\xE2\x82" "a", "??a"},
    {"TronqueAvantCrLf", "a\xE2\x82\r\nb", "a?\r\nb"},
    {"TronqueAvantLf", "a\xC3\nb", "a?\nb"},
    {"TronqueAvantCr", "a\xF0\x9F\rb", "a?\rb"},
    // Between a CR and an LF, an ill-formed part keeps them two breaks.
    {"TronqueEntreCrEtLf", "a\r\xC3\nb", "a\r?\nb"},
    {"ContinuationEntreCrEtLf", "a\r\x80\nb", "a\r?\nb"},
    {"MalFormesAutourDUnLfCr", "\xFF\n\r\xFE", "?\n\r?"},

    // A character cut short by the end of the input: dropped, no '?'.
    {"Tronque2Fin", "a\xC3", "a"},
    {"Tronque3Fin", "a\xE2\x82", "a"},
    {"Tronque4FinUn", "a\xF0", "a"},
    {"Tronque4FinTrois", "a\xF4\x8F\xBF", "a"},
    {"TronqueFinApresCrLf", "a\r\n\xE2", "a\r\n"},
    {"TronqueFinApresCr", "a\r\xE2\x82", "a\r"},
    {"TronqueFinApresLf", "a\n\xF0", "a\n"},
    {"SeulMeneurEnFin", "\xF0\x9F\x98", ""},
    // A prefix no character can start with is ill-formed, even at the end.
    {"E0MauvaiseSuiteEnFin", "a\xE0\x80", "a??"},
    {"EDSurrogatEnFin", "a\xED\xA0", "a??"},
    {"F4TropGrandEnFin", "a\xF4\x90", "a??"},
    {"F0SurlongEnFin", "a\xF0\x8F", "a??"},

    // Overlong forms: the lead cannot start any valid character in the
    // 2-byte case; otherwise the second byte is out of range.
    {"Surlong2C0", "\xC0\xAF", "??"},
    {"Surlong2C1", "\xC1\xBF", "??"},
    {"Surlong3", "\xE0\x80\xAF", "???"},
    {"Surlong3Max", "\xE0\x9F\xBF", "???"},
    {"Surlong4", "\xF0\x80\x80\xAF", "????"},
    {"Surlong4Max", "\xF0\x8F\xBF\xBF", "????"},

    // Surrogates D800-DFFF.
    {"SurrogatHaut", "\xED\xA0\x80", "???"},
    {"SurrogatBas", "\xED\xBF\xBF", "???"},
    {"PaireDeSurrogats", "\xED\xA0\xBD\xED\xB8\x80", "??????"},

    // Values above U+10FFFF.
    {"Au110000", "\xF4\x90\x80\x80", "????"},
    {"F5", "\xF5\x80\x80\x80", "????"},
    {"F7", "\xF7\xBF\xBF\xBF", "????"},
    {"F8CinqOctets", "\xF8\x88\x80\x80\x80", "?????"},
    {"FCSixOctets", "\xFC\x84\x80\x80\x80\x80", "??????"},
    {"FE", "a\xFE" "b", "a?b"},
    {"FF", "a\xFF" "b", "a?b"},
    {"FEFFCommeOctets", "\xFE\xFF" "a", "??a"},
    {"FFFEEnFin", "\xFF\xFE", "??"},

    // Maximal subparts that stop on the third or fourth byte.
    {"Tronque3SuiviDeContinuations", "\xE2\x82\x41\x82", "?A?"},
    {"Tronque4AuQuatrieme", "\xF0\x9F\x98\x41", "?A"},
    {"Tronque4AuTroisieme", "\xF0\x9F\x41\x41", "?AA"},

    // NUL ends the text.
    {"NulAuMilieu", "a\0b"s, "a"},
    {"NulEnTete", "\0abc"s, ""},
    {"NulSeul", "\0"s, ""},
    {"NulEnFin", "abc\0"s, "abc"},
    {"NulPuisFinDeLigne", "a\0\r\nb"s, "a"},
    {"CrPuisNul", "a\r\0b"s, "a\r"},
    {"NulEntreCrEtLf", "a\r\0\nb"s, "a\r"},
    {"NulPuisMalForme", "a\0\xFF"s, "a"},
    {"MalFormePuisNul", "a\xFF\0b"s, "a?"},
    {"LonguePartieApresNul", "ok\0"s + std::string(100, 'x'), "ok"},
    // A NUL after a started character is an ill-formed follow-up byte, not
    // the end of the input: the part gives '?', then the text ends.
    {"TronqueAvantNul", "a\xC3\0b"s, "a?"},
    {"Tronque3AvantNul", "a\xE2\x82\0"s, "a?"},
    {"Tronque4AvantNul", "a\xF0\x9F\x98\0"s, "a?"},
};

class DecodeFichierCas : public ::testing::TestWithParam<Cas> {};

TEST_P(DecodeFichierCas, DonneLeTexteAttendu) {
  EXPECT_EQ(Decode(GetParam().octets), GetParam().attendu);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeFichierCas, ::testing::ValuesIn(kCas),
                         [](const ::testing::TestParamInfo<Cas>& info) {
                           return std::string(info.param.nom);
                         });

// ---------------------------------------------------------------------------
// What a decoding could not keep, told as it decodes: the same text as
// without the count, and the count of what was lost.

struct CasPertes {
  const char* nom;
  std::string octets;
  esd::PertesDecodage attendu;
};

void PrintTo(const CasPertes& cas, std::ostream* os) { *os << cas.nom; }

const std::string kLong(100, 'x');

const std::vector<CasPertes> kPertes = {
    {"Rien", "caf\xC3\xA9\r\nabc\n", {}},
    {"Vide", "", {}},
    {"Latin1", "caf\xE9 cr\xE8me", {2, 0, -1, 0}},
    {"SuiteSeule", "\x80\x80", {2, 0, -1, 0}},
    // One "?" for each maximal subpart, so one loss each.
    {"PartieMaximale", "\xE2\x82" "A\xED\xA0\x80", {4, 0, -1, 0}},
    {"CoupeALaFin2", "ab\xC3", {0, 1, -1, 0}},
    {"CoupeALaFin4", "ab\xF0\x9F\x98", {0, 3, -1, 0}},
    // Breaks of every kind are text like any other, not losses.
    {"FinsDeToutesSortes", "a\rb\n\n\r\xC3\xA9\r\n", {}},
    {"CrPuisCoupeALaFin", "a\r\xE2\x82", {0, 2, -1, 0}},
    {"Nul", "ok\0"s + kLong, {0, 0, 2, 101}},
    {"NulAuDebut", "\0abc"s, {0, 0, 0, 4}},
    {"MalFormePuisNul", "a\xFF\0b"s, {1, 0, 2, 2}},
    // A NUL right after a started character breaks it: a "?", then the end.
    {"TronqueAvantNul", "a\xC3\0b"s, {1, 0, 2, 2}},
    // The offset is the file's, signature included.
    {"SigneePuisNul", "\xEF\xBB\xBF" "ab\0"s, {0, 0, 5, 1}},
    // Past the block copy and across windows.
    {"Loin", std::string(70000, 'a') + "\xFF" + std::string(70000, '\xC3') + "\0z"s,
     {70001, 0, 140001, 2}},
};

class PertesDecodageCas : public ::testing::TestWithParam<CasPertes> {};

TEST_P(PertesDecodageCas, ComptentCeQuiEstPerdu) {
  const CasPertes& cas = GetParam();
  const std::vector<char> tampon(cas.octets.begin(), cas.octets.end());
  const std::string_view octets(tampon.data(), tampon.size());
  for (const std::size_t fenetre : {std::size_t{7}, std::size_t{4096}, esd::FenetreDecodage}) {
    esd::PertesDecodage pertes;
    pertes.Remplacees = 12345;  // left from an earlier decoding
    const std::string texte = esd::DecodeFichier(octets, pertes, {}, fenetre);
    EXPECT_EQ(texte, esd::DecodeFichier(octets)) << "fenetre " << fenetre;
    EXPECT_EQ(pertes.Remplacees, cas.attendu.Remplacees) << "fenetre " << fenetre;
    EXPECT_EQ(pertes.CoupeeALaFin, cas.attendu.CoupeeALaFin) << "fenetre " << fenetre;
    EXPECT_EQ(pertes.PositionNul, cas.attendu.PositionNul) << "fenetre " << fenetre;
    EXPECT_EQ(pertes.ApresNul, cas.attendu.ApresNul) << "fenetre " << fenetre;
    EXPECT_EQ(pertes.Aucune(), cas.attendu.Aucune());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PertesDecodageCas, ::testing::ValuesIn(kPertes),
                         [](const ::testing::TestParamInfo<CasPertes>& info) {
                           return std::string(info.param.nom);
                         });

// ---------------------------------------------------------------------------
// Stop bytes placed around the block-copy boundaries (8, 16 and 32 bytes):
// the text before and after must come through whatever the position, and
// whatever is left after the stop byte. Breaks, which the copy takes like
// any ASCII byte, are placed the same way, alone and next to stop bytes.

struct Arret {
  const char* nom;
  std::string octets;
  std::string attenduSuivi;  // when ordinary text follows
  std::string attenduEnFin;  // when it ends the input
  bool coupe;                // the text ends at this point
};

const std::vector<Arret> kArrets = {
    {"Cr", "\r", "\r", "\r", false},
    {"Lf", "\n", "\n", "\n", false},
    {"CrLf", "\r\n", "\r\n", "\r\n", false},
    {"LfCr", "\n\r", "\n\r", "\n\r", false},
    {"DeuxOctets", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9", false},
    {"QuatreOctets", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
    {"Continuation", "\x80", "?", "?", false},
    {"FF", "\xFF", "?", "?", false},
    {"Tronque2", "\xC3", "?", "", false},
    {"Tronque3", "\xE2\x82", "?", "", false},
    {"Tronque4", "\xF0\x9F\x98", "?", "", false},
    {"Surrogat", "\xED\xA0\x80", "???", "???", false},
    {"LettresEtCrLf", "\xC3\xA9\r\n\xC3\xA0", "\xC3\xA9\r\n\xC3\xA0",
     "\xC3\xA9\r\n\xC3\xA0", false},
    {"Tronque2PuisCrLf", "\xC3\r\n", "?\r\n", "?\r\n", false},
    {"Tronque2PuisLettre", "\xC3\xC3\xA9", "?\xC3\xA9", "?\xC3\xA9", false},
    {"Tronque2PuisLf", "\xC3\n", "?\n", "?\n", false},
    {"Tronque3PuisCr", "\xE2\x82\r", "?\r", "?\r", false},
    {"CrPuisLettre", "\r\xC3\xA9", "\r\xC3\xA9", "\r\xC3\xA9", false},
    {"CrPuisCrLf", "\r\r\n", "\r\r\n", "\r\r\n", false},
    {"CrPuisTronque", "\r\xC3", "\r?", "\r", false},
    {"CrMalFormeLf", "\r\xFF\n", "\r?\n", "\r?\n", false},
    {"LettresEtFinsSeules", "\xC3\xA9\n\xC3\xA0\r\xC3\xA9", "\xC3\xA9\n\xC3\xA0\r\xC3\xA9",
     "\xC3\xA9\n\xC3\xA0\r\xC3\xA9", false},
    {"LettrePuisSuite", "\xC3\xA9\xA9", "\xC3\xA9?", "\xC3\xA9?", false},
    {"TroisOctetsEntreLettres", "\xC3\xA9\xE2\x82\xAC\xC3\xA9",
     "\xC3\xA9\xE2\x82\xAC\xC3\xA9", "\xC3\xA9\xE2\x82\xAC\xC3\xA9", false},
    {"Nul", "\0"s, "", "", true},
};

std::string Ascii(std::size_t longueur, char depart) {
  std::string s;
  for (std::size_t i = 0; i < longueur; ++i)
    s += static_cast<char>(depart + static_cast<char>(i % 26));
  return s;
}

TEST(DecodeFichierBlocs, ArretAChaquePositionAutourDesBlocs) {
  for (const Arret& arret : kArrets) {
    for (std::size_t position = 0; position <= 70; ++position) {
      for (std::size_t apres : {0u, 1u, 7u, 15u, 16u, 17u, 31u, 33u, 64u}) {
        SCOPED_TRACE(std::string(arret.nom) + " at " + std::to_string(position) +
                     ", " + std::to_string(apres) + " after");
        const std::string avant = Ascii(position, 'a');
        const std::string suite = Ascii(apres, 'A');
        std::string attendu = avant;
        if (apres == 0) {
          attendu += arret.attenduEnFin;
        } else {
          attendu += arret.attenduSuivi;
          if (!arret.coupe) attendu += suite;
        }
        EXPECT_EQ(Decode(avant + arret.octets + suite), attendu);
      }
    }
  }
}

TEST(DecodeFichierBlocs, LongsTextesMelangesEntreDesArretsRapproches) {
  // Stop bytes zero to three ASCII bytes apart, so that several fall in one
  // block.
  std::string octets;
  std::string attendu;
  for (int i = 0; i < 200; ++i) {
    const Arret& arret = kArrets[static_cast<std::size_t>(i) % (kArrets.size() - 1)];
    const std::string texte = Ascii(static_cast<std::size_t>(i % 4), 'a');
    octets += texte + arret.octets;
    attendu += texte + arret.attenduSuivi;
  }
  octets += "z";
  attendu += "z";
  EXPECT_EQ(Decode(octets), attendu);
}

TEST(DecodeFichierBlocs, BeaucoupDeFinsSeulesRestentTellesQuelles) {
  // Only bare breaks, or breaks every other byte, up to buffers of several
  // megabytes: the text is the bytes, no longer than they are. A motif of
  // three bytes puts its pair at every place of a block. The texts are
  // compared whole, without printing megabytes on a failure.
  for (std::size_t n : {1u, 15u, 16u, 100u, 1000u, 100000u, 3000000u}) {
    SCOPED_TRACE(n);
    const auto repete = [n](std::string_view motif) {
      std::string s;
      s.reserve(n * motif.size());
      for (std::size_t i = 0; i < n; ++i) s.append(motif);
      return s;
    };
    for (const char* motif : {"\n", "\r", "x\n", "x\r", "\n\r", "\r\r\n"}) {
      const std::string octets = repete(motif);
      EXPECT_TRUE(Decode(octets) == octets) << "motif of " << std::string_view(motif).size() << " bytes";
    }
  }
}

TEST(DecodeFichierFenetres, ArretAChaquePositionAutourDesFenetres) {
  // Read in windows of a few bytes, a character, a break or a stop cut by
  // the end of a window comes through as anywhere else, and what has been
  // read is never read again: it is overwritten as soon as the decoder says
  // it is done with it.
  for (std::size_t fenetre : {1u, 2u, 3u, 5u, 16u, 33u}) {
    for (const Arret& arret : kArrets) {
      for (std::size_t position = 0; position <= 40; ++position) {
        SCOPED_TRACE(std::string(arret.nom) + " at " + std::to_string(position) +
                     ", windows of " + std::to_string(fenetre));
        const std::string avant = Ascii(position, 'a');
        const std::string suite = Ascii(40, 'A');
        std::string octets = avant + arret.octets + suite;
        const std::string attendu = avant + arret.attenduSuivi + (arret.coupe ? "" : suite);
        std::size_t dernier = 0;
        const std::string texte = esd::DecodeFichier(octets, [&](std::size_t lus) {
          EXPECT_GT(lus, dernier);
          EXPECT_LT(lus, octets.size());
          dernier = lus;
          std::fill(octets.begin(), octets.begin() + static_cast<std::ptrdiff_t>(lus), '\xFF');
        }, fenetre);
        EXPECT_EQ(texte, attendu);
      }
    }
  }
}

TEST(DecodeFichierFenetres, PlusieursFenetresDeFinsSeules) {
  // Bare breaks of both kinds and pairs across three windows, some of them
  // cut by a window's end: every break comes out as it went in.
  std::string octets;
  for (std::size_t i = 0; octets.size() < 2 * esd::FenetreDecodage + 1000; ++i) {
    static const char* const kMotifs[] = {"\n", "x\r", "\r\n", "x\n\r", "\xC3\xA9\r"};
    octets += kMotifs[i % std::size(kMotifs)];
  }
  const std::string attendu = octets;
  std::size_t annonces = 0;
  EXPECT_TRUE(esd::DecodeFichier(octets, [&](std::size_t) { ++annonces; }) == attendu);
  EXPECT_EQ(annonces, 2u);
  EXPECT_TRUE(esd::DecodeFichier(octets, {}, 1000) == attendu);
  EXPECT_TRUE(esd::DecodeFichier(octets, {}, 7) == attendu);
}

// ---------------------------------------------------------------------------
// Properties over random input.

void AjouteUtf8(std::string& s, std::uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool ValeurValide(std::uint32_t cp, int longueur) {
  static const std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= kMinimum[longueur] && cp <= 0x10FFFF &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
}

// Valid UTF-8 and no NUL; breaks of any kind. Works on code point values
// rather than byte ranges.
::testing::AssertionResult TexteDEditeur(const std::string& s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return ::testing::AssertionFailure() << "NUL at " << i;
    int longueur = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (longueur == 0 || i + static_cast<std::size_t>(longueur) > n)
      return ::testing::AssertionFailure() << "bad lead at " << i;
    std::uint32_t cp = longueur == 1 ? c : c & (0x7Fu >> longueur);
    for (int k = 1; k < longueur; ++k) {
      const auto suite = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((suite >> 6) != 2)
        return ::testing::AssertionFailure() << "bad continuation at " << i << "+" << k;
      cp = (cp << 6) | (suite & 0x3F);
    }
    if (!ValeurValide(cp, longueur))
      return ::testing::AssertionFailure() << "bad value " << cp << " at " << i;
    i += static_cast<std::size_t>(longueur);
  }
  return ::testing::AssertionSuccess();
}

TEST(DecodeFichierProprietes, ValidateurDuTestRefuseCeQuIlDoitRefuser) {
  EXPECT_TRUE(TexteDEditeur("a\r\n\xC3\xA9\xF0\x9F\x98\x80\xEF\xBB\xBF"));
  EXPECT_TRUE(TexteDEditeur("a\rb\nc\n\r\r"));
  for (const char* mauvais :
       {"\xC3", "\x80", "\xC0\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
        "a\r\xC3"}) {
    EXPECT_FALSE(TexteDEditeur(mauvais)) << mauvais;
  }
  EXPECT_FALSE(TexteDEditeur("a\0"s));
}

// The breaks of the bytes decoded, up to the first NUL, are those of the
// text: the same CRs and LFs in the same order, paired the same way. Ill-
// formed bytes become '?', never a break, and never vanish from between a
// CR and an LF; only a character cut short by the end is dropped, and
// nothing follows it.
::testing::AssertionResult MemesFins(const std::string& octets, const std::string& texte) {
  const std::string lus = octets.substr(0, octets.find('\0'));
  const auto fins = [](const std::string& s) {
    std::string f;
    std::copy_if(s.begin(), s.end(), std::back_inserter(f), [](char c) { return c == '\r' || c == '\n'; });
    return f;
  };
  if (fins(lus) != fins(texte)) return ::testing::AssertionFailure() << "not the same breaks in order";
  const esd::ComptesFins a = esd::CompteFins(lus);
  const esd::ComptesFins b = esd::CompteFins(texte);
  if (!(a == b))
    return ::testing::AssertionFailure() << "CR LF " << a.CrLf << " -> " << b.CrLf << ", LF " << a.Lf << " -> "
                                         << b.Lf << ", CR " << a.Cr << " -> " << b.Cr;
  return ::testing::AssertionSuccess();
}

// Random valid UTF-8 with breaks of every kind. Each text has its own mix,
// from almost all ASCII (long runs for the block copy) to almost none, and
// from mostly two-byte letters (as in Latin scripts) to mostly longer ones.
std::string TexteValideAuHasard(std::mt19937& alea, std::size_t caracteres) {
  const std::uint32_t kSpeciaux[] = {0xFEFF, 0x2028, 0x2029, 0x0085, 0x00A0,
                                     0xFFFD, 0xD7FF, 0xE000, 0x10FFFF, 0x7F};
  const int partAscii = std::uniform_int_distribution<int>(0, 100)(alea);
  const int partDeuxOctets = std::uniform_int_distribution<int>(0, 100)(alea);
  std::string texte;
  for (std::size_t i = 0; i < caracteres; ++i) {
    const int tirage = std::uniform_int_distribution<int>(0, 99)(alea);
    std::uint32_t cp;
    if (std::uniform_int_distribution<int>(0, 99)(alea) < partAscii) {
      if (tirage < 3) {
        texte += tirage == 0 ? "\r\n" : tirage == 1 ? "\n" : "\r";
        continue;
      }
      cp = std::uniform_int_distribution<std::uint32_t>(1, 0x7F)(alea);
      if (cp == '\r' || cp == '\n') cp = ' ';
    } else if (tirage < 10) {
      cp = kSpeciaux[std::uniform_int_distribution<std::size_t>(0, std::size(kSpeciaux) - 1)(alea)];
    } else if (std::uniform_int_distribution<int>(0, 99)(alea) < partDeuxOctets) {
      cp = std::uniform_int_distribution<std::uint32_t>(0x80, 0x7FF)(alea);
    } else if (tirage < 60) {
      do {
        cp = std::uniform_int_distribution<std::uint32_t>(0x800, 0xFFFF)(alea);
      } while (cp >= 0xD800 && cp <= 0xDFFF);
    } else {
      cp = std::uniform_int_distribution<std::uint32_t>(0x10000, 0x10FFFF)(alea);
    }
    AjouteUtf8(texte, cp);
  }
  return texte;
}

TEST(DecodeFichierProprietes, Utf8ValideAvecSesFinsRevientInchange) {
  std::mt19937 alea(20240501);
  for (int essai = 0; essai < 2000; ++essai) {
    const std::size_t caracteres =
        essai % 50 == 0 ? 20000 : std::uniform_int_distribution<std::size_t>(0, 300)(alea);
    const std::string texte = TexteValideAuHasard(alea, caracteres);
    ASSERT_EQ(Decode(texte), texte) << "seed 20240501, try " << essai;
  }
}

// A second decoder, written differently (from the code point each prefix
// could still reach rather than from byte ranges), to check the one under
// test on inputs nobody wrote by hand.
bool PrefixePossible(const std::string& s, std::size_t i, int connus, int longueur) {
  // The prefix, completed with the smallest and the largest follow-up
  // bytes, spans an interval of values; the ill-formed zones (overlong,
  // surrogates, above U+10FFFF) are aligned so that the prefix can still
  // lead to a valid character exactly when one end of its interval is valid.
  for (const unsigned remplissage : {0x80u, 0xBFu}) {
    std::uint32_t cp = static_cast<unsigned char>(s[i]) & (0x7Fu >> longueur);
    for (int k = 1; k < longueur; ++k) {
      const unsigned octet =
          k < connus ? static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)])
                     : remplissage;
      cp = (cp << 6) | (octet & 0x3F);
    }
    if (ValeurValide(cp, longueur)) return true;
  }
  return false;
}

std::string DecodeReference(const std::string& s) {
  std::string texte;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) break;
    if (c < 0x80) {
      texte += static_cast<char>(c);
      ++i;
      continue;
    }
    const int longueur = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (longueur == 0 || !PrefixePossible(s, i, 1, longueur)) {
      texte += '?';
      ++i;
      continue;
    }
    int connus = 1;
    while (connus < longueur && i + static_cast<std::size_t>(connus) < n) {
      const auto suite = static_cast<unsigned char>(s[i + static_cast<std::size_t>(connus)]);
      if ((suite >> 6) != 2 || !PrefixePossible(s, i, connus + 1, longueur)) break;
      ++connus;
    }
    if (connus == longueur) {
      texte.append(s, i, static_cast<std::size_t>(longueur));
    } else if (i + static_cast<std::size_t>(connus) == n) {
      break;  // cut short by the end
    } else {
      texte += '?';
    }
    i += static_cast<std::size_t>(connus);
  }
  return texte;
}

TEST(DecodeFichierProprietes, LaReferenceSuitLaTable) {
  for (const Cas& cas : kCas) EXPECT_EQ(DecodeReference(cas.octets), cas.attendu) << cas.nom;
}

// Leads with special bounds, both ends of the follower range, breaks and
// bytes never valid.
const unsigned char kInteressants[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                       0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                       0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF,
                                       '\r', '\n', 'a'};

unsigned char OctetInteressant(std::mt19937& alea) {
  return kInteressants[std::uniform_int_distribution<std::size_t>(
      0, std::size(kInteressants) - 1)(alea)];
}

// Bytes weighted towards those that matter: in a thousand, one NUL, then
// ASCII up to ascii, the interesting bytes up to interessants, the rest
// above 127.
std::string OctetsAuHasard(std::mt19937& alea, std::size_t longueur, int ascii, int interessants) {
  std::string octets;
  for (std::size_t i = 0; i < longueur; ++i) {
    const int de = std::uniform_int_distribution<int>(0, 999)(alea);
    if (de == 0)
      octets += '\0';
    else if (de < ascii)
      octets += static_cast<char>(std::uniform_int_distribution<int>(1, 127)(alea));
    else if (de < interessants)
      octets += static_cast<char>(OctetInteressant(alea));
    else
      octets += static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(alea));
  }
  return octets;
}

TEST(DecodeFichierProprietes, OctetsAuHasardDonnentUnTexteDEditeur) {
  std::mt19937 alea(77031);
  // Bytes weighted towards those that matter, and a rare NUL so that most
  // inputs are decoded to their end.
  for (int essai = 0; essai < 5000; ++essai) {
    const std::size_t longueur =
        essai % 100 == 0 ? 10000 : std::uniform_int_distribution<std::size_t>(0, 120)(alea);
    const std::string octets = OctetsAuHasard(alea, longueur, 300, 600);
    const std::string texte = Decode(octets);
    ASSERT_TRUE(TexteDEditeur(texte)) << "seed 77031, try " << essai;
    ASSERT_TRUE(MemesFins(octets, texte)) << "seed 77031, try " << essai;
    ASSERT_EQ(texte, DecodeReference(octets)) << "seed 77031, try " << essai;
  }
}

TEST(DecodeFichierProprietes, TexteValideAbimeDonneCeQueDonneLaReference) {
  // Mostly valid text with a few damaged places: what a wrongly encoded or
  // truncated file looks like, and what reaches the block copy's checks
  // with faults among well-formed letters.
  std::mt19937 alea(4127);
  for (int essai = 0; essai < 5000; ++essai) {
    const std::size_t caracteres =
        essai % 100 == 0 ? 5000 : std::uniform_int_distribution<std::size_t>(1, 200)(alea);
    std::string octets = TexteValideAuHasard(alea, caracteres);
    const int degats = std::uniform_int_distribution<int>(1, 4)(alea);
    for (int d = 0; d < degats && !octets.empty(); ++d) {
      const std::size_t ou =
          std::uniform_int_distribution<std::size_t>(0, octets.size() - 1)(alea);
      switch (std::uniform_int_distribution<int>(0, 9)(alea)) {
        case 0:
          octets.erase(ou, 1);
          break;
        case 1:
          octets.insert(ou, 1, '\n');
          break;
        case 2:
          octets.insert(ou, 1, '\r');
          break;
        case 3:
          octets.resize(ou);
          break;
        case 4:
          if (std::uniform_int_distribution<int>(0, 9)(alea) == 0) octets[ou] = '\0';
          break;
        default:
          octets[ou] = static_cast<char>(OctetInteressant(alea));
          break;
      }
    }
    const std::string texte = Decode(octets);
    ASSERT_TRUE(TexteDEditeur(texte)) << "seed 4127, try " << essai;
    ASSERT_TRUE(MemesFins(octets, texte)) << "seed 4127, try " << essai;
    ASSERT_EQ(texte, DecodeReference(octets)) << "seed 4127, try " << essai;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The same bytes given a piece at a time give the same text and the same
// losses, wherever the pieces end: inside a character, on a NUL, between
// CR and LF, after a NUL, on a piece that is shorter than a character.

struct ResultatFlux {
  std::string texte;
  esd::PertesDecodage pertes;
  std::uint64_t lus = 0;
};

// Pieces of the sizes given in turn, over and over.
ResultatFlux DecodeEnMorceaux(std::string_view octets, const std::vector<std::size_t>& tailles) {
  esd::DecodeurFlux d;
  ResultatFlux r;
  std::size_t i = 0;
  for (std::size_t k = 0; i < octets.size(); ++k) {
    const std::size_t n = std::min(tailles[k % tailles.size()], octets.size() - i);
    // A buffer of exactly the room asked, so that AddressSanitizer sees a
    // write past it.
    std::vector<char> sortie(esd::DecodeurFlux::Sortie(n));
    const std::size_t ecrits = d.Ajoute(octets.substr(i, n), sortie.data());
    r.texte.append(sortie.data(), ecrits);
    i += n;
  }
  d.Termine();
  r.pertes = d.Pertes();
  r.lus = d.Lus();
  return r;
}

const std::vector<std::vector<std::size_t>> kDecoupes = {
    {1}, {2}, {3}, {5}, {1, 7}, {2, 1, 1}, {31, 1}, {33}, {4096}};

TEST(DecodeurFlux, ChaqueCasDeLaTableEnMorceaux) {
  std::vector<std::string> entrees;
  for (const Cas& c : kCas) entrees.push_back(c.octets);
  for (const CasPertes& c : kPertes) entrees.push_back(c.octets);
  for (const std::string& octets : entrees) {
    esd::PertesDecodage attendues;
    const std::string attendu = esd::DecodeFichier(octets, attendues);
    for (const auto& decoupe : kDecoupes) {
      const ResultatFlux r = DecodeEnMorceaux(octets, decoupe);
      EXPECT_EQ(r.texte, attendu) << testing::PrintToString(octets) << " pieces of " << decoupe[0];
      EXPECT_EQ(r.pertes, attendues) << testing::PrintToString(octets) << " pieces of " << decoupe[0];
      EXPECT_EQ(r.lus, octets.size());
    }
  }
}

TEST(DecodeurFlux, OctetsAuHasardEnMorceauxAuHasard) {
  std::mt19937 alea(9151);
  for (int essai = 0; essai < 3000; ++essai) {
    const std::size_t longueur = std::uniform_int_distribution<std::size_t>(0, 300)(alea);
    const std::string octets = OctetsAuHasard(alea, longueur, 400, 700);
    std::vector<std::size_t> decoupe;
    for (int k = 0; k < 5; ++k) decoupe.push_back(std::uniform_int_distribution<std::size_t>(1, 40)(alea));
    esd::PertesDecodage attendues;
    const std::string attendu = esd::DecodeFichier(octets, attendues);
    const ResultatFlux r = DecodeEnMorceaux(octets, decoupe);
    ASSERT_EQ(r.texte, attendu) << "seed 9151, try " << essai;
    ASSERT_EQ(r.pertes, attendues) << "seed 9151, try " << essai;
  }
}

TEST(DecodeurFlux, SansCompteLeMemeTexte) {
  const std::string octets = "a\xC3\xA9\xFF\r\n\xE2\x82"s;
  esd::DecodeurFlux d(false);
  std::vector<char> sortie(esd::DecodeurFlux::Sortie(octets.size()));
  const std::size_t n = d.Ajoute(octets, sortie.data());
  d.Termine();
  EXPECT_EQ(std::string(sortie.data(), n), esd::DecodeFichier(octets));
  EXPECT_TRUE(d.Pertes().Aucune());
}
