// Counting runs over every byte of every text loaded, so it goes 16 bytes at
// a time where the machine allows: CRs, LFs and CR LF pairs are counted in
// byte counters, added up every 255 blocks; a pair across two pieces is
// carried by one bit.
#include "finsdeligne.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace esd {

#if defined(__SSE2__)
namespace {

// The sum of the 16 byte counters of v.
std::int64_t Somme(__m128i v)
{
    std::uint64_t moities[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(moities), _mm_sad_epu8(v, _mm_setzero_si128()));
    return static_cast<std::int64_t>(moities[0] + moities[1]);
}

}  // namespace
#endif

void CompteurFins::Ajoute(std::string_view piece)
{
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t n = piece.size();
    if (n == 0)
        return;
    // A CR ending the previous piece pairs with an LF starting this one.
    std::uint32_t report = finCr_ ? 1 : 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n > 16) {
        // The first byte on its own: from the second on, the byte before
        // each block is in the piece, and pairs are found by comparing the
        // block with itself shifted by one byte.
        const unsigned char c = p[0];
        lfs_ += c == '\n';
        paires_ += c == '\n' ? report : 0;
        crs_ += c == '\r';
        i = 1;
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        // Counted in bytes, each counter at most 255 before it is added up.
        __m128i nCr = _mm_setzero_si128(), nLf = _mm_setzero_si128(), nPaires = _mm_setzero_si128();
        int tours = 0;
        for (; n - i >= 16; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i avant = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
            const __m128i estLf = _mm_cmpeq_epi8(v, lf);
            nCr = _mm_sub_epi8(nCr, _mm_cmpeq_epi8(v, cr));
            nLf = _mm_sub_epi8(nLf, estLf);
            nPaires = _mm_sub_epi8(nPaires, _mm_and_si128(estLf, _mm_cmpeq_epi8(avant, cr)));
            if (++tours == 255) {
                crs_ += Somme(nCr);
                lfs_ += Somme(nLf);
                paires_ += Somme(nPaires);
                nCr = nLf = nPaires = _mm_setzero_si128();
                tours = 0;
            }
        }
        crs_ += Somme(nCr);
        lfs_ += Somme(nLf);
        paires_ += Somme(nPaires);
        report = p[i - 1] == '\r';
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '\n') {
            ++lfs_;
            paires_ += report;
        }
        crs_ += c == '\r';
        report = c == '\r';
    }
    finCr_ = report != 0;
}

ComptesFins CompteFins(std::string_view texte)
{
    CompteurFins c;
    c.Ajoute(texte);
    return c.Comptes();
}

ComptesFins VariationFins(char avant, std::string_view x1, std::string_view x2, char apres)
{
    if (x1.empty() && x2.empty())
        return {};
    // An LF before x or a CR after it counts the same either way: what
    // decides its kind lies outside. Only a CR before and an LF after can
    // pair with x's ends, or with each other once x is gone.
    const std::string_view a = avant == '\r' ? std::string_view("\r") : std::string_view();
    const std::string_view b = apres == '\n' ? std::string_view("\n") : std::string_view();
    CompteurFins avec;
    avec.Ajoute(a);
    avec.Ajoute(x1);
    avec.Ajoute(x2);
    avec.Ajoute(b);
    CompteurFins sans;
    sans.Ajoute(a);
    sans.Ajoute(b);
    ComptesFins d = avec.Comptes();
    d -= sans.Comptes();
    return d;
}

FinDeLigne FinDominante(std::string_view texte, const ComptesFins& c, FinDeLigne parDefaut)
{
    if (c.Total() == 0)
        return parDefaut;
    const std::int64_t plus = std::max({c.CrLf, c.Lf, c.Cr});
    const auto gagne = [&](FinDeLigne f) { return c.De(f) == plus; };
    if (gagne(FinDeLigne::CrLf) + gagne(FinDeLigne::Lf) + gagne(FinDeLigne::Cr) == 1)
        return gagne(FinDeLigne::CrLf) ? FinDeLigne::CrLf : gagne(FinDeLigne::Lf) ? FinDeLigne::Lf : FinDeLigne::Cr;
    // A tie: the first break of one of the tied kinds decides.
    const std::size_t n = texte.size();
    for (std::size_t i = 0; i < n; ++i) {
        FinDeLigne f;
        if (texte[i] == '\r') {
            f = i + 1 < n && texte[i + 1] == '\n' ? FinDeLigne::CrLf : FinDeLigne::Cr;
        } else if (texte[i] == '\n') {
            f = FinDeLigne::Lf;
        } else {
            continue;
        }
        if (gagne(f))
            return f;
        if (f == FinDeLigne::CrLf)
            ++i;
    }
    return parDefaut;
}

std::string ConvertitFins(std::string_view texte, FinDeLigne fin)
{
    const std::string_view s = SequenceDe(fin);
    std::string sortie;
    sortie.reserve(texte.size() + texte.size() / 32 + 16);
    const char* p = texte.data();
    const char* const e = p + texte.size();
    while (p < e) {
        // Runs between breaks go out in one copy.
        const char* q = p;
        while (q < e && *q != '\r' && *q != '\n')
            ++q;
        sortie.append(p, static_cast<std::size_t>(q - p));
        if (q == e)
            break;
        sortie.append(s);
        p = q + (q[0] == '\r' && q + 1 < e && q[1] == '\n' ? 2 : 1);
    }
    return sortie;
}

}  // namespace esd
