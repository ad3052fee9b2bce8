#include "recuperation.h"

#include "chemins.h"
#include "texte.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <random>
#include <utility>

namespace esd {

namespace pf = plateforme;

// ---------------------------------------------------------------------------
// XXH64, from its published description.

namespace {

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

inline std::uint64_t Rotation(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// Little-endian whatever the processor: one load where it is itself
// little-endian, the digest's speed being the file opening's.
inline std::uint64_t Lis64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline std::uint32_t Lis32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline std::uint64_t Tour(std::uint64_t acc, std::uint64_t entree)
{
    acc += entree * P2;
    acc = Rotation(acc, 31);
    return acc * P1;
}

inline std::uint64_t Fusion(std::uint64_t h, std::uint64_t acc)
{
    h ^= Tour(0, acc);
    return h * P1 + P4;
}

}  // namespace

Condenseur::Condenseur(std::uint64_t graine) : graine_(graine)
{
    acc_[0] = graine + P1 + P2;
    acc_[1] = graine + P2;
    acc_[2] = graine;
    acc_[3] = graine - P1;
}

void Condenseur::Ajoute(std::string_view octets)
{
    // An empty view may have no address at all, which the copies below
    // must not be given.
    if (octets.empty())
        return;
    auto p = reinterpret_cast<const unsigned char*>(octets.data());
    std::size_t n = octets.size();
    total_ += n;
    if (nReste_ > 0) {
        const std::size_t pris = std::min(n, 32 - nReste_);
        std::memcpy(reste_ + nReste_, p, pris);
        nReste_ += pris;
        p += pris;
        n -= pris;
        if (nReste_ < 32)
            return;
        for (int i = 0; i < 4; ++i)
            acc_[i] = Tour(acc_[i], Lis64(reste_ + 8 * i));
        nReste_ = 0;
    }
    // Four lanes in locals: the loop that sets the speed of opening a file.
    std::uint64_t a0 = acc_[0], a1 = acc_[1], a2 = acc_[2], a3 = acc_[3];
    while (n >= 32) {
        a0 = Tour(a0, Lis64(p));
        a1 = Tour(a1, Lis64(p + 8));
        a2 = Tour(a2, Lis64(p + 16));
        a3 = Tour(a3, Lis64(p + 24));
        p += 32;
        n -= 32;
    }
    acc_[0] = a0;
    acc_[1] = a1;
    acc_[2] = a2;
    acc_[3] = a3;
    std::memcpy(reste_, p, n);
    nReste_ = n;
}

std::uint64_t Condenseur::Valeur() const
{
    std::uint64_t h;
    if (total_ >= 32) {
        h = Rotation(acc_[0], 1) + Rotation(acc_[1], 7) + Rotation(acc_[2], 12) + Rotation(acc_[3], 18);
        for (int i = 0; i < 4; ++i)
            h = Fusion(h, acc_[i]);
    } else {
        h = graine_ + P5;
    }
    h += total_;
    const unsigned char* p = reste_;
    std::size_t n = nReste_;
    while (n >= 8) {
        h ^= Tour(0, Lis64(p));
        h = Rotation(h, 27) * P1 + P4;
        p += 8;
        n -= 8;
    }
    if (n >= 4) {
        h ^= static_cast<std::uint64_t>(Lis32(p)) * P1;
        h = Rotation(h, 23) * P2 + P3;
        p += 4;
        n -= 4;
    }
    while (n > 0) {
        h ^= *p * P5;
        h = Rotation(h, 11) * P1;
        ++p;
        --n;
    }
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

std::uint64_t Condense(std::string_view octets, std::uint64_t graine)
{
    Condenseur c(graine);
    c.Ajoute(octets);
    return c.Valeur();
}

// ---------------------------------------------------------------------------
// Bases.

BaseRecuperation BaseChargee(const std::string& chemin, const Document& d, std::size_t debut)
{
    // The file as it was read, from the same handle: a change after the
    // read is then a change of the base. The path is made full, so that
    // the next start finds it whatever folder it starts in.
    BaseRecuperation b;
    b.Chemin = pf::CheminComplet(chemin);
    b.Taille = d.Identite.Taille;
    b.Date = d.Identite.Date;
    b.Condensat = d.Condensat;
    b.Debut = static_cast<std::uint32_t>(debut);
    b.AvecSignature = debut > 0 && d.AvecSignature;
    b.Decodee = true;
    b.Source = d.Source;
    return b;
}

BaseRecuperation BaseEnregistree(const std::string& chemin, const pf::IdentiteFichier& id, std::string_view texte,
                                 bool avecSignature)
{
    Condenseur c;
    if (avecSignature)
        c.Ajoute(BOM);
    c.Ajoute(texte);
    BaseRecuperation b;
    b.Chemin = pf::CheminComplet(chemin);
    b.Taille = id.Taille;
    b.Date = id.Date;
    b.Condensat = c.Valeur();
    b.Debut = avecSignature ? static_cast<std::uint32_t>(BOM.size()) : 0;
    b.AvecSignature = avecSignature;
    // The editor's text is written as it is, and need not be what decoding
    // the file gives (a lone CR typed, a NUL): it is read back as written.
    b.Decodee = false;
    return b;
}

BaseRecuperation BaseTexteEntier(const std::string& chemin, bool avecSignature)
{
    BaseRecuperation b;
    b.Chemin = pf::CheminComplet(chemin);
    b.AvecSignature = avecSignature;
    b.Decodee = false;
    b.TexteEntier = true;
    return b;
}

// ---------------------------------------------------------------------------
// The journal's bytes: a mark, then frames, each its payload's length, a
// checksum of the payload and the payload. The first frame is the base.

namespace {

constexpr std::string_view Marque = "PLMRJRN1";
constexpr std::string_view SuffixeJournal = ".journal";
constexpr std::string_view SuffixeVerrou = ".verrou";
constexpr std::size_t LongueurId = 16;
// Nothing written by us comes near it: a bigger length is a broken frame.
constexpr std::uint32_t ChargeMax = std::uint32_t{1} << 31;

enum : char { TrameBase = 'B', TrameInsertion = 'I', TrameSuppression = 'S', TrameFins = 'F' };
// DrapeauFinsGardees marks every head written since loading kept a file's
// own breaks; a head without it was written when the decoding turned every
// break into CR LF, which its edits were made against.
// DrapeauTexteEntier marks a base whose file is not read back: the frames
// hold the whole text (kept before the file is overwritten in place).
// The high bits name the encoding a decoded file is read from, 0 being
// UTF-8, as in every head written before other encodings were read.
enum : unsigned char { DrapeauSignature = 1, DrapeauDecodee = 2, DrapeauFinsGardees = 4, DrapeauTexteEntier = 8 };
constexpr unsigned DecalageEncodage = 4;
constexpr unsigned char DernierEncodage = static_cast<unsigned char>(Encodage::Iso885915);

void Ajoute64(std::string& s, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Ajoute32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t Lu64(std::string_view s)
{
    return Lis64(reinterpret_cast<const unsigned char*>(s.data()));
}

std::uint32_t Lu32(std::string_view s)
{
    return Lis32(reinterpret_cast<const unsigned char*>(s.data()));
}

void AjouteTrame(std::string& s, std::string_view charge1, std::string_view charge2 = {})
{
    const auto n = static_cast<std::uint32_t>(charge1.size() + charge2.size());
    Condenseur c(n);
    c.Ajoute(charge1);
    c.Ajoute(charge2);
    Ajoute32(s, n);
    Ajoute64(s, c.Valeur());
    s.append(charge1);
    s.append(charge2);
}

// The same, into the last of the pieces, or a new one once that one holds
// a mebibyte.
void AjouteTrame(std::vector<std::string>& morceaux, std::string_view charge1, std::string_view charge2 = {})
{
    constexpr std::size_t Morceau = std::size_t{1} << 20;
    if (morceaux.empty() || morceaux.back().size() >= Morceau)
        morceaux.emplace_back();
    AjouteTrame(morceaux.back(), charge1, charge2);
}

// The next whole frame of reste, taken from it; false at the end or at a
// frame cut short or damaged, which ends what can be read.
bool LisTrame(std::string_view& reste, std::string_view& charge)
{
    if (reste.size() < 12)
        return false;
    const std::uint32_t n = Lu32(reste);
    if (n == 0 || n >= ChargeMax || reste.size() - 12 < n)
        return false;
    charge = reste.substr(12, n);
    if (Condense(charge, n) != Lu64(reste.substr(4)))
        return false;
    reste.remove_prefix(12 + n);
    return true;
}

std::string Tete(const BaseRecuperation& b)
{
    std::string charge;
    charge.push_back(TrameBase);
    charge.push_back(static_cast<char>((b.AvecSignature ? DrapeauSignature : 0) | (b.Decodee ? DrapeauDecodee : 0) |
                                       (b.FinsEnCrLf ? 0 : DrapeauFinsGardees) |
                                       (b.TexteEntier ? DrapeauTexteEntier : 0) |
                                       (static_cast<unsigned>(b.Source) << DecalageEncodage)));
    Ajoute32(charge, b.Debut);
    Ajoute64(charge, static_cast<std::uint64_t>(b.Taille));
    Ajoute64(charge, static_cast<std::uint64_t>(b.Date));
    Ajoute64(charge, b.Condensat);
    charge.append(b.Chemin);
    std::string tete(Marque);
    AjouteTrame(tete, charge);
    return tete;
}

bool LisTete(std::string_view& reste, BaseRecuperation& b)
{
    if (!reste.starts_with(Marque))
        return false;
    reste.remove_prefix(Marque.size());
    std::string_view charge;
    if (!LisTrame(reste, charge) || charge.size() < 30 || charge[0] != TrameBase)
        return false;
    const auto drapeaux = static_cast<unsigned char>(charge[1]);
    b.AvecSignature = (drapeaux & DrapeauSignature) != 0;
    b.Decodee = (drapeaux & DrapeauDecodee) != 0;
    b.FinsEnCrLf = b.Decodee && (drapeaux & DrapeauFinsGardees) == 0;
    b.TexteEntier = (drapeaux & DrapeauTexteEntier) != 0;
    // Kept as it is, known or not: the reconstruction judges it.
    b.Source = static_cast<Encodage>(drapeaux >> DecalageEncodage);
    b.Debut = Lu32(charge.substr(2));
    b.Taille = static_cast<std::int64_t>(Lu64(charge.substr(6)));
    b.Date = static_cast<std::int64_t>(Lu64(charge.substr(14)));
    b.Condensat = Lu64(charge.substr(22));
    b.Chemin = std::string(charge.substr(30));
    return true;
}

std::string Chemin(const std::string& dossier, std::string_view nom)
{
    return AppendPathDelim(dossier) + std::string(nom);
}

std::string NomJournal(const std::string& dossier, const std::string& id, std::uint64_t generation)
{
    return Chemin(dossier, id + "." + std::to_string(generation) + std::string(SuffixeJournal));
}

std::string NomVerrou(const std::string& dossier, const std::string& id)
{
    return Chemin(dossier, id + std::string(SuffixeVerrou));
}

bool EstId(std::string_view s)
{
    return s.size() == LongueurId &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What the folder holds, by set: the generations of each journal, newest
// first, and the sets with a lock file.
struct Contenu {
    std::map<std::string, std::vector<std::uint64_t>> journaux;
    std::vector<std::string> verrous;
};

Contenu LisDossier(const std::string& dossier)
{
    Contenu c;
    for (const std::string& nom : pf::NomsDansDossier(dossier)) {
        std::string_view n = nom;
        if (n.ends_with(SuffixeVerrou)) {
            n.remove_suffix(SuffixeVerrou.size());
            if (EstId(n))
                c.verrous.emplace_back(n);
        } else if (n.ends_with(SuffixeJournal)) {
            n.remove_suffix(SuffixeJournal.size());
            const std::size_t point = n.find('.');
            if (point == std::string_view::npos || !EstId(n.substr(0, point)))
                continue;
            const std::string_view chiffres = n.substr(point + 1);
            if (chiffres.empty() || chiffres.size() > 19 ||
                !std::all_of(chiffres.begin(), chiffres.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                continue;
            c.journaux[std::string(n.substr(0, point))].push_back(std::stoull(std::string(chiffres)));
        }
    }
    for (auto& [id, generations] : c.journaux)
        std::sort(generations.rbegin(), generations.rend());
    return c;
}

// Takes a set's lock: CreePrive is refused while its copy holds it. A
// lock file that another copy removed and made again meanwhile is not the
// one held, and does not count.
pf::Poignee PrendsVerrou(const std::string& nom)
{
    const pf::Poignee p = pf::CreePrive(nom);
    if (p == pf::PoigneeInvalide)
        return p;
    if (!pf::MemeFichier(pf::IdentiteDe(p), pf::IdentiteDe(nom))) {
        pf::Ferme(p);
        return pf::PoigneeInvalide;
    }
    return p;
}

std::string NouvelId()
{
    std::random_device alea;
    const auto maintenant = std::chrono::system_clock::now().time_since_epoch().count();
    std::string graine;
    Ajoute64(graine, pf::IdentifiantProcessus());
    Ajoute64(graine, static_cast<std::uint64_t>(maintenant));
    Ajoute64(graine, (std::uint64_t{alea()} << 32) | alea());
    const std::uint64_t v = Condense(graine);
    static constexpr char Chiffres[] = "0123456789abcdef";
    std::string id(LongueurId, '0');
    for (std::size_t i = 0; i < LongueurId; ++i)
        id[i] = Chiffres[(v >> (4 * (LongueurId - 1 - i))) & 0xF];
    return id;
}

bool LisFichier(const std::string& nom, std::string& octets)
{
    pf::Poignee p = pf::OuvrePartage(nom);
    if (p == pf::PoigneeInvalide)
        p = pf::OuvreExclusif(nom);
    if (p == pf::PoigneeInvalide)
        return false;
    const bool lu = pf::LisTout(p, octets) == pf::EtatLecture::Lu;
    pf::Ferme(p);
    return lu;
}

// The text being rebuilt, with a gap at the place of the last edit: edits
// close to each other, as typing makes them, move little of a big text.
class TexteTroue {
public:
    TexteTroue(std::string texte, std::size_t debut)
        : b_(std::move(texte)), d_(std::min(debut, b_.size())), g0_(b_.size()), g1_(b_.size())
    {
    }
    std::size_t Longueur() const { return (g0_ - d_) + (b_.size() - g1_); }
    bool Insere(std::uint64_t position, std::string_view s)
    {
        if (position > Longueur())
            return false;
        if (g1_ - g0_ < s.size()) {
            Agrandis(s.size());
        }
        Deplace(static_cast<std::size_t>(position));
        std::memcpy(b_.data() + g0_, s.data(), s.size());
        g0_ += s.size();
        return true;
    }
    bool Supprime(std::uint64_t position, std::uint64_t longueur)
    {
        if (position > Longueur() || longueur > Longueur() - position)
            return false;
        Deplace(static_cast<std::size_t>(position));
        g1_ += static_cast<std::size_t>(longueur);
        return true;
    }
    // Every break of the text as f: the text is made anew, as the editor
    // converts it, and the gap starts again at its end.
    void ConvertitFins(FinDeLigne f)
    {
        std::string t = esd::ConvertitFins(std::move(*this).Texte(), f);
        *this = TexteTroue(std::move(t), 0);
    }
    std::string Texte() &&
    {
        Deplace(Longueur());
        b_.resize(g0_);
        b_.erase(0, d_);
        return std::move(b_);
    }

private:
    void Deplace(std::size_t position)
    {
        const std::size_t a = d_ + position;
        if (a < g0_) {
            const std::size_t n = g0_ - a;
            std::memmove(b_.data() + g1_ - n, b_.data() + a, n);
            g0_ = a;
            g1_ -= n;
        } else if (a > g0_) {
            const std::size_t n = a - g0_;
            std::memmove(b_.data() + g0_, b_.data() + g1_, n);
            g0_ += n;
            g1_ += n;
        }
    }
    void Agrandis(std::size_t besoin)
    {
        const std::size_t ajout = besoin + b_.size() / 8 + 4096;
        const std::size_t queue = b_.size() - g1_;
        b_.resize(b_.size() + ajout);
        std::memmove(b_.data() + b_.size() - queue, b_.data() + g1_, queue);
        g1_ = b_.size() - queue;
    }
    std::string b_;
    std::size_t d_, g0_, g1_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The sets of copies that are gone.

struct AccesOrphelin {
    static const std::string& Dossier(const Orphelin& o) { return o.dossier_; }
};

Orphelin::Orphelin(Orphelin&& o) noexcept
    : Id(std::move(o.Id)), Date(o.Date), dossier_(std::move(o.dossier_)), verrou_(std::exchange(o.verrou_, pf::PoigneeInvalide))
{
}

Orphelin& Orphelin::operator=(Orphelin&& o) noexcept
{
    if (this != &o) {
        pf::Ferme(verrou_);
        Id = std::move(o.Id);
        Date = o.Date;
        dossier_ = std::move(o.dossier_);
        verrou_ = std::exchange(o.verrou_, pf::PoigneeInvalide);
    }
    return *this;
}

Orphelin::~Orphelin()
{
    pf::Ferme(verrou_);
}

std::vector<Orphelin> Orphelins(const std::string& dossier)
{
    std::vector<Orphelin> liste;
    const Contenu c = LisDossier(dossier);
    for (const auto& [id, generations] : c.journaux) {
        const pf::Poignee p = PrendsVerrou(NomVerrou(dossier, id));
        if (p == pf::PoigneeInvalide)
            continue;
        Orphelin o;
        o.Id = id;
        o.dossier_ = dossier;
        o.verrou_ = p;
        for (std::uint64_t g : generations)
            o.Date = std::max(o.Date, pf::IdentiteDe(NomJournal(dossier, id, g)).Date);
        liste.push_back(std::move(o));
    }
    // A lock file alone is left by a copy killed before its first edit, or
    // between removing its journal and its lock.
    for (const std::string& id : c.verrous) {
        if (c.journaux.contains(id))
            continue;
        const std::string nom = NomVerrou(dossier, id);
        const pf::Poignee p = PrendsVerrou(nom);
        if (p != pf::PoigneeInvalide) {
            pf::Ferme(p);
            pf::Supprime(nom);
        }
    }
    std::stable_sort(liste.begin(), liste.end(), [](const Orphelin& a, const Orphelin& b) { return a.Date > b.Date; });
    return liste;
}

Reconstruction Reconstruit(const Orphelin& o)
{
    Reconstruction r;
    const std::string& dossier = AccesOrphelin::Dossier(o);
    const Contenu c = LisDossier(dossier);
    const auto trouve = c.journaux.find(o.Id);
    if (trouve == c.journaux.end())
        return r;
    std::string journal;
    std::string_view reste;
    bool tete = false;
    for (std::uint64_t g : trouve->second) {
        if (!LisFichier(NomJournal(dossier, o.Id, g), journal))
            continue;
        reste = journal;
        if (LisTete(reste, r.Base)) {
            tete = true;
            break;
        }
    }
    if (!tete)
        return r;
    r.CheminDocument = r.Base.Chemin;
    r.AvecSignature = r.Base.AvecSignature;

    // The edits, up to the first frame that is not whole.
    std::vector<std::string_view> enregistrements;
    std::string_view charge;
    std::size_t lus = 0;
    for (std::string_view suite = reste;;) {
        if (!LisTrame(suite, charge))
            break;
        const bool valide = (charge[0] == TrameInsertion && charge.size() >= 9) ||
                            (charge[0] == TrameSuppression && charge.size() == 17) ||
                            (charge[0] == TrameFins && charge.size() == 2 &&
                             static_cast<unsigned char>(charge[1]) <= static_cast<unsigned char>(FinDeLigne::Cr));
        if (!valide)
            break;
        enregistrements.push_back(charge);
        lus = reste.size() - suite.size();
    }
    r.Enregistrements.assign(reste.substr(0, lus));
    r.Operations = enregistrements.size();

    std::string octets;
    if (!r.Base.Chemin.empty() && !r.Base.TexteEntier) {
        pf::Poignee p = pf::OuvrePartage(r.Base.Chemin);
        if (p == pf::PoigneeInvalide)
            p = pf::OuvreExclusif(r.Base.Chemin);
        if (p == pf::PoigneeInvalide) {
            r.Etat = EtatReconstruction::BaseChangee;
            return r;
        }
        const pf::IdentiteFichier id = pf::IdentiteDe(p);
        const bool lu = id.Taille == r.Base.Taille && id.Date == r.Base.Date &&
                        pf::LisTout(p, octets) == pf::EtatLecture::Lu &&
                        static_cast<std::int64_t>(octets.size()) == r.Base.Taille;
        pf::Ferme(p);
        if (!lu || Condense(octets) != r.Base.Condensat) {
            r.Etat = EtatReconstruction::BaseChangee;
            return r;
        }
    }
    // An encoding this copy does not know: its text could only be decoded
    // wrong, and the edits replayed onto something else.
    if (r.Base.Decodee && static_cast<unsigned char>(r.Base.Source) > DernierEncodage)
        return r;
    std::string texte;
    if (r.Base.Decodee && r.Base.Source != Encodage::Utf8) {
        texte = DecodeEn(r.Base.Source, octets, r.Pertes);
        std::string().swap(octets);
    } else if (r.Base.Decodee) {
        std::size_t rendus = 0;
        texte = DecodeFichier(octets, r.Pertes, [&](std::size_t lus) {
            pf::RendsMemoire(octets.data() + rendus, lus - rendus);
            rendus = lus;
        });
        std::string().swap(octets);
        if (r.Base.FinsEnCrLf)
            texte = ConvertitFins(texte, FinDeLigne::CrLf);
    } else {
        texte = std::move(octets);
    }
    if (r.Base.Debut > texte.size())
        return r;
    TexteTroue t(std::move(texte), r.Base.Debut);
    for (std::string_view e : enregistrements) {
        if (e[0] == TrameFins) {
            t.ConvertitFins(static_cast<FinDeLigne>(e[1]));
            continue;
        }
        const std::uint64_t position = Lu64(e.substr(1));
        const bool applique = e[0] == TrameInsertion ? t.Insere(position, e.substr(9))
                                                      : t.Supprime(position, Lu64(e.substr(9)));
        if (!applique)
            return r;
    }
    r.Texte = std::move(t).Texte();
    r.Etat = EtatReconstruction::Recupere;
    return r;
}

void Abandonne(Orphelin&& o)
{
    const std::string dossier = AccesOrphelin::Dossier(o);
    const Contenu c = LisDossier(dossier);
    if (const auto trouve = c.journaux.find(o.Id); trouve != c.journaux.end()) {
        // Oldest first: a kill in between leaves the newest state.
        for (auto g = trouve->second.rbegin(); g != trouve->second.rend(); ++g)
            pf::Supprime(NomJournal(dossier, o.Id, *g));
        pf::ForceEntreesDossier(dossier);
    }
    Orphelin parti = std::move(o);
    pf::Ferme(std::exchange(parti.verrou_, pf::PoigneeInvalide));
    pf::Supprime(NomVerrou(dossier, parti.Id));
}

bool Conserve(Orphelin&& o, const std::string& dossierConserves)
{
    const std::string dossier = AccesOrphelin::Dossier(o);
    if (!pf::PrepareDossierPrive(dossierConserves))
        return false;
    const Contenu c = LisDossier(dossier);
    if (const auto trouve = c.journaux.find(o.Id); trouve != c.journaux.end()) {
        for (const std::uint64_t g : trouve->second) {
            const std::string nom = NomJournal(dossier, o.Id, g);
            if (!pf::Renomme(nom, NomJournal(dossierConserves, o.Id, g)))
                return false;
        }
        // On the disk in the kept folder before the lock goes: a set whose
        // lock is gone is never offered again.
        pf::ForceEntreesDossier(dossierConserves);
        pf::ForceEntreesDossier(dossier);
    }
    Orphelin parti = std::move(o);
    pf::Ferme(std::exchange(parti.verrou_, pf::PoigneeInvalide));
    pf::Supprime(NomVerrou(dossier, parti.Id));
    return true;
}

// ---------------------------------------------------------------------------
// This copy's journal.

JournalRecuperation::JournalRecuperation(std::string dossier, std::function<void()> echec,
                                         std::chrono::milliseconds delai)
    : dossier_(std::move(dossier)), echec_(std::move(echec)), delai_(delai)
{
    // Unsaved edits of private files are private too.
    pf::PrepareDossierPrive(dossier_);
    // Another id at each try: a lock file that another copy took for a
    // dead one's at the moment it was made is left to it.
    for (int essai = 0; essai < 4 && verrou_ == pf::PoigneeInvalide; ++essai) {
        id_ = NouvelId();
        verrou_ = PrendsVerrou(NomVerrou(dossier_, id_));
    }
    if (verrou_ == pf::PoigneeInvalide) {
        enEchec_ = true;
        SignaleEchec();
    }
    travailleur_ = std::thread([this] { Travaille(); });
}

JournalRecuperation::~JournalRecuperation()
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        fin_ = true;
    }
    attente_.notify_all();
    travailleur_.join();
    pf::Ferme(journal_);
    if (verrou_ != pf::PoigneeInvalide) {
        pf::Ferme(verrou_);
        pf::Supprime(NomVerrou(dossier_, id_));
    }
}

void JournalRecuperation::Attend(std::unique_lock<std::mutex>&)
{
    ++donnes_;
    if (!enAttente_) {
        enAttente_ = true;
        premier_ = std::chrono::steady_clock::now();
        attente_.notify_all();
    }
}

void JournalRecuperation::NouvelleBase(BaseRecuperation base)
{
    std::unique_lock<std::mutex> l(mutex_);
    base_ = std::move(base);
    remplacer_ = true;
    trames_.clear();
    operations_ = 0;
    Attend(l);
}

void JournalRecuperation::Retire()
{
    std::unique_lock<std::mutex> l(mutex_);
    remplacer_ = true;
    trames_.clear();
    operations_ = 0;
    Attend(l);
}

void JournalRecuperation::Insere(std::uint64_t position, std::string_view texte)
{
    if (texte.empty())
        return;
    std::string tete;
    tete.push_back(TrameInsertion);
    Ajoute64(tete, position);
    std::unique_lock<std::mutex> l(mutex_);
    AjouteTrame(trames_, tete, texte);
    ++operations_;
    Attend(l);
}

void JournalRecuperation::Supprime(std::uint64_t position, std::uint64_t longueur)
{
    if (longueur == 0)
        return;
    std::string charge;
    charge.push_back(TrameSuppression);
    Ajoute64(charge, position);
    Ajoute64(charge, longueur);
    std::unique_lock<std::mutex> l(mutex_);
    AjouteTrame(trames_, charge);
    ++operations_;
    Attend(l);
}

void JournalRecuperation::ConvertitFins(FinDeLigne f)
{
    // One frame for the whole text, whatever its size: replayed, it
    // converts the text the same way.
    const char charge[] = {TrameFins, static_cast<char>(f)};
    std::unique_lock<std::mutex> l(mutex_);
    AjouteTrame(trames_, std::string_view(charge, sizeof charge));
    ++operations_;
    Attend(l);
}

bool JournalRecuperation::Adopte(Orphelin&& o, const Reconstruction& r)
{
    if (r.Etat != EtatReconstruction::Recupere)
        return false;
    {
        std::unique_lock<std::mutex> l(mutex_);
        base_ = r.Base;
        remplacer_ = true;
        trames_.clear();
        if (!r.Enregistrements.empty())
            trames_.push_back(r.Enregistrements);
        operations_ = r.Operations;
        Attend(l);
    }
    if (!Force())
        return false;
    Abandonne(std::move(o));
    return true;
}

bool JournalRecuperation::Force()
{
    std::unique_lock<std::mutex> l(mutex_);
    const std::uint64_t cible = donnes_;
    if (ecrits_ < cible) {
        forcer_ = true;
        attente_.notify_all();
        fait_.wait(l, [&] { return ecrits_ >= cible; });
    }
    return !enEchec_ && surDisque_ == operations_ && ecrits_ >= donnes_;
}

bool JournalRecuperation::EnEchec() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return enEchec_;
}

std::uint64_t JournalRecuperation::OperationsSurDisque() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return surDisque_;
}

void JournalRecuperation::SignaleEchec()
{
    // Called with or without the mutex held: signale_ is only touched here
    // and by the one thread that writes after construction.
    if (signale_)
        return;
    signale_ = true;
    if (echec_)
        echec_();
}

void JournalRecuperation::Travaille()
{
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
        attente_.wait(l, [&] { return enAttente_ || fin_; });
        if (!enAttente_)
            break;
        // Edits that follow each other go out together, within the delay
        // of the first.
        attente_.wait_until(l, premier_ + delai_, [&] { return forcer_ || fin_; });
        const bool remplacer = std::exchange(remplacer_, false);
        const BaseRecuperation base = base_;
        const std::vector<std::string> trames = std::move(trames_);
        trames_.clear();
        const std::uint64_t operations = operations_;
        const std::uint64_t cible = donnes_;
        enAttente_ = false;
        forcer_ = false;
        l.unlock();
        const bool ecrit = Ecris(remplacer, base, trames);
        l.lock();
        if (ecrit)
            surDisque_ = operations;
        enEchec_ = !ecrit;
        ecrits_ = cible;
        fait_.notify_all();
        if (!ecrit) {
            l.unlock();
            SignaleEchec();
            l.lock();
        }
    }
}

bool JournalRecuperation::Ecris(bool remplacer, const BaseRecuperation& base, const std::vector<std::string>& trames)
{
    if (verrou_ == pf::PoigneeInvalide)
        return false;
    if (remplacer) {
        panne_ = false;
        if (trames.empty()) {
            RetireGeneration();
            return true;
        }
        return NouvelleGeneration(base, trames);
    }
    if (panne_)
        return false;
    if (trames.empty())
        return true;
    if (journal_ == pf::PoigneeInvalide)
        return NouvelleGeneration(base, trames);
    const std::vector<std::string_view> parties(trames.begin(), trames.end());
    if (!pf::AjouteEtForce(journal_, parties)) {
        // What follows a frame cut short would never be read.
        panne_ = true;
        return false;
    }
    return true;
}

bool JournalRecuperation::NouvelleGeneration(const BaseRecuperation& base, const std::vector<std::string>& trames)
{
    const std::uint64_t generation = generation_ + 1;
    const std::string nom = NomJournal(dossier_, id_, generation);
    const pf::Poignee p = pf::CreePrive(nom);
    const std::string tete = Tete(base);
    std::vector<std::string_view> parties{tete};
    parties.insert(parties.end(), trames.begin(), trames.end());
    if (p == pf::PoigneeInvalide || !pf::AjouteEtForce(p, parties) || !pf::ForceEntreesDossier(dossier_)) {
        pf::Ferme(p);
        if (p != pf::PoigneeInvalide)
            pf::Supprime(nom);
        panne_ = true;
        return false;
    }
    // The new generation is whole on the disk: the old one can go.
    RetireGeneration();
    journal_ = p;
    generation_ = generation;
    return true;
}

void JournalRecuperation::RetireGeneration()
{
    if (journal_ == pf::PoigneeInvalide)
        return;
    pf::Ferme(journal_);
    journal_ = pf::PoigneeInvalide;
    pf::Supprime(NomJournal(dossier_, id_, generation_));
    pf::ForceEntreesDossier(dossier_);
}

}  // namespace esd
