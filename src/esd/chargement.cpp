#include "chargement.h"
#include "chemins.h"

#include <algorithm>

namespace esd {

namespace pf = plateforme;

Chargement::Chargement(const std::string& chemin, Encodage choisi)
{
    p_ = pf::OuvreExclusif(chemin);
    if (p_ == pf::PoigneeInvalide) {
        p_ = pf::OuvrePartage(chemin);
        if (p_ == pf::PoigneeInvalide) {
            return;
        }
    }
    debutIdentite_ = pf::IdentiteDe(p_);
    taille_ = debutIdentite_.Taille;
    if (taille_ < 0) {
        return;
    }
    if (taille_ >= pf::TailleMaxLue) {
        etat_ = pf::EtatLecture::TropGros;
        return;
    }
    etat_ = pf::EtatLecture::Lu;
    std::string octets(PremierePartie, '\0');
    std::size_t n = 0;
    bool fin = false;
    while (n < octets.size()) {
        std::size_t lus = 0;
        if (!Lis(octets.data() + n, octets.size() - n, lus)) {
            return;
        }
        if (lus == 0) {
            fin = true;
            break;
        }
        n += lus;
    }
    // A file of exactly that size: one read more says it is whole (a file
    // grown meanwhile fails it).
    if (!fin && taille_ == static_cast<std::int64_t>(n)) {
        char octet;
        std::size_t lus = 0;
        if (!Lis(&octet, 1, lus)) {
            return;
        }
        fin = lus == 0;
    }
    octets.resize(n);
    // The decision and the text come from the same bytes: whatever happens
    // to the file after this read changes neither.
    source_ = choisi == Encodage::Utf8 ? MarqueDe(octets).Sorte : choisi;
    avecSignature_ = source_ == Encodage::Utf8 && octets.starts_with(BOM);
    decodeur_ = DecodeurFlux(true, source_, LongueurMarque(source_, octets));
    complet_ = fin;
    const std::string_view texte = Prends(octets);
    debut_.assign(texte);
    // The breaks are those of the text the editor gets.
    fins_.Ajoute(Debut());
    if (complet_) {
        Termine();
        debut_ += fin_;
    }
}

Chargement::~Chargement()
{
    Lache();
}

bool Chargement::Lis(char* tampon, std::size_t n, std::size_t& lus)
{
    lus = 0;
    const auto morceau = static_cast<std::int32_t>(std::min<std::size_t>(n, std::size_t{1} << 30));
    const std::int32_t r = pf::Lis(p_, tampon, morceau);
    if (r < 0) {
        raison_ = pf::TexteDerniereErreur();
        etat_ = pf::EtatLecture::Interrompu;
        return false;
    }
    lus = static_cast<std::size_t>(r);
    const std::uint64_t total = lus_.fetch_add(lus, std::memory_order_relaxed) + lus;
    // Grown since the reading began (a writer that ignores our hold): what
    // is read is neither its old text nor its new.
    if (static_cast<std::int64_t>(total) > taille_) {
        etat_ = pf::EtatLecture::Change;
        return false;
    }
    return true;
}

std::string_view Chargement::Prends(std::string_view octets)
{
    condenseur_.Ajoute(octets);
    std::string& sortie = sorties_[tampon_];
    tampon_ = (tampon_ + 1) % Tampons;
    // Grown, never shrunk: the pieces after the first part are all alike.
    const std::size_t place = DecodeurFlux::Sortie(octets.size(), source_);
    if (sortie.size() < place)
        sortie.resize(place);
    const std::size_t n = decodeur_.Ajoute(octets, sortie.data());
    return std::string_view(sortie.data(), n);
}

void Chargement::Termine()
{
    char fin[DecodeurFlux::SortieFin];
    fin_.assign(fin, decodeur_.Termine(fin));
    fins_.Ajoute(fin_);
    condensat_ = condenseur_.Valeur();
    identite_ = pf::IdentiteDe(p_);
    // Fewer bytes than the file had, or a file written meanwhile: someone
    // cut or changed it while it was read.
    if (static_cast<std::int64_t>(Lus()) != taille_ || !pf::Inchange(debutIdentite_, identite_)) {
        etat_ = pf::EtatLecture::Change;
    }
    Lache();
}

void Chargement::Lache()
{
    pf::Ferme(p_);
    p_ = pf::PoigneeInvalide;
}

bool Chargement::Suite(const std::function<bool(std::string_view)>& recoit, const std::atomic<bool>* arret)
{
    if (etat_ != pf::EtatLecture::Lu || complet_ || p_ == pf::PoigneeInvalide) {
        return etat_ == pf::EtatLecture::Lu;
    }
    std::string octets(Morceau, '\0');
    for (;;) {
        if (arret && arret->load(std::memory_order_relaxed)) {
            Lache();
            return false;
        }
        // Reads that start on the pieces' boundaries, whatever the first
        // part's size.
        std::size_t lus = 0;
        if (!Lis(octets.data(), Morceau - static_cast<std::size_t>(Lus() % Morceau), lus)) {
            break;
        }
        if (lus == 0) {
            break;
        }
        const std::string_view texte = Prends(std::string_view(octets.data(), lus));
        fins_.Ajoute(texte);
        if (!texte.empty() && !recoit(texte)) {
            Lache();
            return false;
        }
    }
    if (etat_ != pf::EtatLecture::Lu) {
        Lache();
        return false;
    }
    Termine();
    if (etat_ == pf::EtatLecture::Lu && !fin_.empty() && !recoit(fin_)) {
        return false;
    }
    return etat_ == pf::EtatLecture::Lu;
}

}  // namespace esd
