// UTF-16, UTF-32 and the 8-bit encodings turned into UTF-8: bytes in,
// bytes out, and what could not be kept. The expected UTF-8 is written out
// byte by byte; where Python's codecs accept the same input they give the
// same bytes (the undefined bytes of Windows-1252 are ours: Python and
// iconv refuse them).
#include "texte.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using esd::Encodage;

// One row of the table. The three numbers default to a decode that loses nothing, so a clean row
// gives only name, encoding, bytes and text. The position in nul counts bytes of the input with
// its mark: in FF FE 61 00 00 00 62 00 the zero unit is at 4, not 2. Minus one means no zero was
// met.
struct CasEncodage {
    const char* nom;
    Encodage encodage;
    std::string octets;
    std::string attendu;
    std::size_t remplacees = 0;
    std::size_t coupee = 0;
    std::int64_t nul = -1;
};

// GoogleTest picks this up by argument-dependent lookup, so a failure names the row instead of
// dumping the struct's raw bytes.
void PrintTo(const CasEncodage& c, std::ostream* os) { *os << c.nom; }

// The s suffix keeps the embedded zeros, which a plain C string would end at. Literals are split
// where a letter such as a or b follows a hex escape, since it would be read as another hex digit.
// For the pair 3D D8 00 DE, the little-endian units are D83D and DE00, giving 10000 + (3D << 10) +
// 200 = 1F600 in hex, hence F0 9F 98 80. An incomplete unit at the end counts as a replacement, so
// the cut count stays 0 in these rows.
const std::vector<CasEncodage> kEncodages = {
    // The marks are skipped; the text is what follows them.
    {"utf16le vide apres la marque", Encodage::Utf16LE, "\xFF\xFE"s, ""},
    {"utf16le ascii", Encodage::Utf16LE, "\xFF\xFE" "a\0b\0c\0"s, "abc"},
    {"utf16be ascii", Encodage::Utf16BE, "\xFE\xFF" "\0a\0b\0c"s, "abc"},
    {"utf16le lf", Encodage::Utf16LE, "\xFF\xFE" "a\0\n\0b\0\n\0"s, "a\nb\n"},
    {"utf16le crlf", Encodage::Utf16LE, "\xFF\xFE" "a\0\r\0\n\0b\0"s, "a\r\nb"},
    {"utf16be cr", Encodage::Utf16BE, "\xFE\xFF" "\0a\0\r\0b\0\r"s, "a\rb\r"},
    // Longer than the four-unit step, so that it runs and then stops on an
    // accented letter.
    {"utf16le ascii puis accent", Encodage::Utf16LE,
     "\xFF\xFE" "a\0b\0c\0d\0e\0f\0g\0h\0\xE9\0t\0\xE9\0"s, "abcdefgh\xC3\xA9t\xC3\xA9"},
    {"utf16be euro et oe", Encodage::Utf16BE, "\xFE\xFF" "\x20\xAC\x01\x53"s, "\xE2\x82\xAC\xC5\x93"},
    {"utf16le paire de substitution", Encodage::Utf16LE, "\xFF\xFE" "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
    {"utf16be paire de substitution", Encodage::Utf16BE, "\xFE\xFF" "\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
    {"utf16le haute seule au milieu", Encodage::Utf16LE, "\xFF\xFE" "\x3D\xD8" "a\0"s, "?a", 1},
    {"utf16le basse seule", Encodage::Utf16LE, "\xFF\xFE" "a\0\x00\xDE" "b\0"s, "a?b", 1},
    {"utf16le deux hautes", Encodage::Utf16LE, "\xFF\xFE" "\x3D\xD8\x3D\xD8\x00\xDE"s, "?\xF0\x9F\x98\x80", 1},
    {"utf16le haute seule a la fin", Encodage::Utf16LE, "\xFF\xFE" "a\0\x3D\xD8"s, "a?", 1},
    {"utf16le octet impair", Encodage::Utf16LE, "\xFF\xFE" "a\0b"s, "a?", 1},
    {"utf16le haute puis octet impair", Encodage::Utf16LE, "\xFF\xFE" "\x3D\xD8" "b"s, "??", 2},
    {"utf16le nul", Encodage::Utf16LE, "\xFF\xFE" "a\0\0\0b\0"s, "a", 0, 0, 4},
    {"utf16le haute puis nul", Encodage::Utf16LE, "\xFF\xFE" "\x3D\xD8\0\0b\0"s, "?", 1, 0, 4},
    {"utf16le signature utf8 apres la marque", Encodage::Utf16LE, "\xFF\xFE\xFF\xFE" "a\0"s, "\xEF\xBB\xBF" "a"},
    {"utf32le", Encodage::Utf32LE, "\xFF\xFE\0\0" "a\0\0\0\xAC\x20\0\0\x00\xF6\x01\0"s,
     "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"utf32be", Encodage::Utf32BE, "\0\0\xFE\xFF" "\0\0\0a\0\0\x20\xAC\0\x01\xF6\x00"s,
     "a\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"utf32le crlf", Encodage::Utf32LE, "\xFF\xFE\0\0" "\r\0\0\0\n\0\0\0"s, "\r\n"},
    {"utf32le au dela de 10FFFF", Encodage::Utf32LE, "\xFF\xFE\0\0" "\0\0\x11\0" "a\0\0\0"s, "?a", 1},
    {"utf32be substitution", Encodage::Utf32BE, "\0\0\xFE\xFF" "\0\0\xD8\0"s, "?", 1},
    {"utf32le coupe", Encodage::Utf32LE, "\xFF\xFE\0\0" "a\0\0\0b\0"s, "a?", 1},
    {"utf32le vide apres la marque", Encodage::Utf32LE, "\xFF\xFE\0\0"s, ""},
    // Every byte a character; 81 8D 8F 90 9D their own C1 control.
    {"windows1252 euro tiret oe", Encodage::Windows1252, "\x80 \x96 \x9C\r\n"s,
     "\xE2\x82\xAC \xE2\x80\x93 \xC5\x93\r\n"},
    {"windows1252 indefinis", Encodage::Windows1252, "\x81\x8D\x8F\x90\x9D"s,
     "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
    {"windows1252 accents", Encodage::Windows1252, "\xE9t\xE9 \xE0 \xC7\xE0 \xFF"s,
     "\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\x87\xC3\xA0 \xC3\xBF"},
    {"windows1252 guillemets", Encodage::Windows1252, "\xAB\xA0" "a\xA0\xBB \x93" "b\x94"s,
     "\xC2\xAB\xC2\xA0" "a\xC2\xA0\xC2\xBB \xE2\x80\x9C" "b\xE2\x80\x9D"},
    {"windows1252 signature utf8", Encodage::Windows1252, "\xEF\xBB\xBF\xE9"s, "\xC3\xA9"},
    {"windows1252 nul", Encodage::Windows1252, "a\xE9\0b"s, "a\xC3\xA9", 0, 0, 2},
    {"iso88591 80 a 9f", Encodage::Iso88591, "\x80\x9F\xA4"s, "\xC2\x80\xC2\x9F\xC2\xA4"},
    {"iso885915 euro et oe", Encodage::Iso885915, "\xA4\xBD\xBC\xA6\xE9"s,
     "\xE2\x82\xAC\xC5\x93\xC5\x92\xC5\xA0\xC3\xA9"},
};

// Only the TEST_P bodies use this fixture, and they register as Tableau/Encodages. The plain TEST
// cases below share the name but derive from testing::Test and have no parameter.
class Encodages : public testing::TestWithParam<CasEncodage> {};

TEST_P(Encodages, OctetsPourOctets)
{
    const CasEncodage& c = GetParam();
    // The bytes from a buffer of their own size, for AddressSanitizer.
    const std::vector<char> tampon(c.octets.begin(), c.octets.end());
    esd::PertesDecodage pertes;
    const std::string texte = esd::DecodeEn(c.encodage, std::string_view(tampon.data(), tampon.size()), pertes);
    EXPECT_EQ(texte, c.attendu);
    EXPECT_EQ(pertes.Remplacees, c.remplacees);
    EXPECT_EQ(pertes.CoupeeALaFin, c.coupee);
    EXPECT_EQ(pertes.PositionNul, c.nul);
    // What follows the zero includes the zero itself: for 61 E9 00 62 the position is 2 and the
    // count 4 - 2 = 2. The sign is tested first because -1 cast to size_t would wrap.
    EXPECT_EQ(pertes.ApresNul, c.nul < 0 ? 0 : c.octets.size() - static_cast<std::size_t>(c.nul));
}

// A piece at a time, cut anywhere (inside a unit, a mark, a surrogate
// pair): the same text and the same losses.
TEST_P(Encodages, EnMorceaux)
{
    const CasEncodage& c = GetParam();
    esd::PertesDecodage attendues;
    // The decode in one go is the reference here; the test above is what ties it to the table.
    const std::string attendu = esd::DecodeEn(c.encodage, c.octets, attendues);
    // One byte cuts at every possible place; two keeps UTF-16 units whole but splits surrogate
    // pairs and UTF-32 units; the odd sizes move the cut through the units.
    for (std::size_t taille : {1, 2, 3, 5, 7}) {
        // The mark's length is worked out from the whole input, because a first piece of one byte
        // could not show it.
        esd::DecodeurFlux d(true, c.encodage, esd::LongueurMarque(c.encodage, c.octets));
        std::string texte;
        for (std::size_t i = 0; i < c.octets.size(); i += taille) {
            const std::string piece = c.octets.substr(i, taille);
            // Room is asked for again with each piece and allocated exactly. It has to allow for
            // bytes held over: a single byte may complete a surrogate pair that becomes four bytes
            // of UTF-8.
            std::vector<char> sortie(esd::DecodeurFlux::Sortie(piece.size(), c.encodage));
            texte.append(sortie.data(), d.Ajoute(piece, sortie.data()));
        }
        std::vector<char> fin(esd::DecodeurFlux::SortieFin);
        // Some losses are known only at the end. In the row with a high half followed by an odd
        // byte, both question marks depend on no more input coming, so this call is needed before
        // text or losses are compared.
        texte.append(fin.data(), d.Termine(fin.data()));
        const std::int64_t premiere = d.PremierePerte();
        EXPECT_EQ(premiere >= 0, !attendues.Aucune()) << "pieces of " << taille;
        // With a replacement in the row, the first loss may come before the zero: in the row with
        // a high half and then a zero, the half is at 2 and the zero at 4.
        if (c.nul >= 0 && c.remplacees == 0) {
            EXPECT_EQ(premiere, c.nul);
        }
        EXPECT_EQ(texte, attendu) << "pieces of " << taille;
        EXPECT_EQ(d.Pertes(), attendues) << "pieces of " << taille;
        // All the input counts as read, the mark and the bytes after a zero included, although the
        // text stops at that zero.
        EXPECT_EQ(d.Lus(), c.octets.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Tableau, Encodages, testing::ValuesIn(kEncodages),
                         [](const testing::TestParamInfo<CasEncodage>& i) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // wants each name unique. Spaces are replaced, so "utf16le lf"
                             // becomes utf16le_lf; a dash or a repeated name in the table would
                             // stop the program at registration.
                             std::string n = i.param.nom;
                             for (char& ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

// Whatever the bytes, the text is valid UTF-8 and fits the room asked for:
// random units, surrogates among them, in pieces of any size.
TEST(Encodages, OctetsAuHasardRestentDansLaPlace)
{
    // The fixed seed makes a failing try repeatable with the same standard library; the
    // distributions may give other values with another one.
    std::mt19937 alea(4242);
    const Encodage encodages[] = {Encodage::Utf16LE, Encodage::Utf16BE, Encodage::Utf32LE,
                                  Encodage::Utf32BE, Encodage::Windows1252, Encodage::Iso885915};
    for (int essai = 0; essai < 2000; ++essai) {
        const Encodage e = encodages[essai % std::size(encodages)];
        // Length 0 is possible; the loop over pieces is then skipped and only Termine runs.
        std::string octets(std::uniform_int_distribution<std::size_t>(0, 200)(alea), '\0');
        for (char& o : octets) {
            // Mostly ASCII and surrogate halves, and some zero bytes.
            const unsigned r = std::uniform_int_distribution<unsigned>(0, 9)(alea);
            // Out of ten draws, 0 to 3 give the letters a to d, 4 to 6 give D8 to DA (the top byte
            // of a high half), 7 gives zero, and 8 and 9 any byte. Low halves, DC to DF, come only
            // from that last case.
            o = static_cast<char>(r < 4 ? 'a' + r : r < 7 ? 0xD8 + r - 4 : r < 8 ? 0 : alea() & 0xFF);
        }
        esd::DecodeurFlux d(true, e, 0);
        std::string texte;
        std::size_t i = 0;
        while (i < octets.size()) {
            // Capped by what is left, so that i ends exactly on the size.
            const std::size_t n = std::min(std::uniform_int_distribution<std::size_t>(1, 17)(alea), octets.size() - i);
            std::vector<char> sortie(esd::DecodeurFlux::Sortie(n, e));
            const std::size_t k = d.Ajoute(std::string_view(octets).substr(i, n), sortie.data());
            // Checked before the append, which would otherwise read past the buffer.
            ASSERT_LE(k, sortie.size());
            texte.append(sortie.data(), k);
            i += n;
        }
        std::vector<char> fin(esd::DecodeurFlux::SortieFin);
        texte.append(fin.data(), d.Termine(fin.data()));
        esd::PertesDecodage pertes;
        // Decoding the result as a file serves as the UTF-8 check: it must come back unchanged and
        // with no loss, and a zero byte left in the text would count as one.
        ASSERT_EQ(esd::DecodeFichier(texte, pertes), texte) << "seed 4242, try " << essai;
        ASSERT_TRUE(pertes.Aucune()) << "seed 4242, try " << essai;
    }
}

// Where the first thing not kept is, for a refusal to name it.
TEST(Encodages, PremierePerte)
{
    struct Cas {
        Encodage encodage;
        std::string octets;
        std::int64_t premiere;
    };
    // Positions are in bytes from the start, mark included, and name where the faulty unit begins.
    // A lone high half at 4 is reported at 4 even though only the unit at 6 reveals it. In UTF-32
    // the mark and one letter take 4 + 4 bytes, hence 8. The undefined Windows-1252 bytes are kept
    // as controls, so they are no loss.
    const Cas cas[] = {
        {Encodage::Utf16LE, "\xFF\xFE" "a\0b\0"s, -1},
        {Encodage::Utf16LE, "\xFF\xFE" "a\0\x00\xDE" "b\0"s, 4},
        {Encodage::Utf16LE, "\xFF\xFE" "a\0\x3D\xD8" "b\0"s, 4},
        {Encodage::Utf16BE, "\xFE\xFF" "\0a\xD8\x3D"s, 4},
        {Encodage::Utf16LE, "\xFF\xFE" "a\0b"s, 4},
        {Encodage::Utf16LE, "\xFF\xFE" "a\0\0\0"s, 4},
        {Encodage::Utf32LE, "\xFF\xFE\0\0" "a\0\0\0\0\0\x11\0"s, 8},
        {Encodage::Windows1252, "ab\0"s, 2},
        {Encodage::Windows1252, "\x81\x8D\x8F\x90\x9D"s, -1},
    };
    for (const Cas& c : cas) {
        esd::DecodeurFlux d(true, c.encodage, esd::LongueurMarque(c.encodage, c.octets));
        std::vector<char> sortie(esd::DecodeurFlux::Sortie(c.octets.size(), c.encodage));
        d.Ajoute(c.octets, sortie.data());
        // Needed before the position is read: a high half or an odd byte at the very end becomes a
        // loss only once the input is finished.
        d.Termine();
        EXPECT_EQ(d.PremierePerte(), c.premiere) << testing::PrintToString(c.octets);
    }
}

struct CasMarque {
    std::string octets;
    Encodage sorte;
    std::size_t longueur;
};

TEST(Encodages, MarquesReconnues)
{
    // FF FE 00 00 could also be a UTF-16 mark followed by a zero unit; the four-byte reading wins,
    // while three bytes, FF FE 00, stay UTF-16. The UTF-8 signature gives length 0 here, and an
    // incomplete mark gives the same answer as empty input.
    const CasMarque cas[] = {
        {"\xFF\xFE\0\0"s, Encodage::Utf32LE, 4}, {"\0\0\xFE\xFF"s, Encodage::Utf32BE, 4},
        {"\xFF\xFE" "a\0"s, Encodage::Utf16LE, 2}, {"\xFF\xFE\0"s, Encodage::Utf16LE, 2},
        {"\xFE\xFF"s, Encodage::Utf16BE, 2},       {"\xEF\xBB\xBF" "a"s, Encodage::Utf8, 0},
        {"\xFF"s, Encodage::Utf8, 0},               {""s, Encodage::Utf8, 0},
        {"\0\0\xFE"s, Encodage::Utf8, 0},
    };
    for (const CasMarque& c : cas) {
        const esd::Marque m = esd::MarqueDe(c.octets);
        EXPECT_EQ(m.Sorte, c.sorte) << testing::PrintToString(c.octets);
        EXPECT_EQ(m.Longueur, c.longueur) << testing::PrintToString(c.octets);
    }
}

TEST(Encodages, Noms)
{
    // Starts on a value none of the lookups expects, and each lookup expects a different one from
    // the last, so returning true without setting e would fail.
    Encodage e = Encodage::Utf8;
    EXPECT_TRUE(esd::EncodageNomme("Windows-1252", e));
    EXPECT_EQ(e, Encodage::Windows1252);
    EXPECT_TRUE(esd::EncodageNomme("iso-8859-15", e));
    EXPECT_EQ(e, Encodage::Iso885915);
    EXPECT_TRUE(esd::EncodageNomme("latin1", e));
    EXPECT_EQ(e, Encodage::Iso88591);
    EXPECT_FALSE(esd::EncodageNomme("utf-7", e));
    EXPECT_EQ(esd::NomEncodage(Encodage::Utf16LE), "UTF-16 LE");
    EXPECT_EQ(esd::NomEncodage(Encodage::Windows1252), "Windows-1252");
}

}  // namespace
