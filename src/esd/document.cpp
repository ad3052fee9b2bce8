#include "document.h"

#include "chargement.h"
#include "chemins.h"
#include "recuperation.h"
#include "texte.h"

namespace esd {

namespace pf = plateforme;

Document LisDocument(const std::string& Chemin, Encodage choisi)
{
    Document d;
    Chargement c(Chemin, choisi);
    d.Etat = c.Etat();
    if (d.Etat == EtatLecture::Lu) {
        // From UTF-8 the text is never longer than the bytes it comes from.
        d.Texte.reserve(static_cast<std::size_t>(c.Taille()));
        if (c.AvecSignature()) {
            d.Texte = BOM;
        }
        d.Texte += c.Debut();
        c.Suite([&](std::string_view piece) {
            d.Texte += piece;
            return true;
        });
        d.Etat = c.Etat();
    }
    if (d.Etat != EtatLecture::Lu) {
        d.Texte.clear();
        d.Texte.shrink_to_fit();
    }
    Document r = DocumentDe(c);
    r.Texte = std::move(d.Texte);
    return r;
}

Document DocumentDe(const Chargement& c)
{
    Document d;
    d.Etat = c.Etat();
    if (d.Etat != EtatLecture::Lu) {
        d.Raison = c.Raison();
        return d;
    }
    d.AvecSignature = c.AvecSignature();
    d.Source = c.Source();
    d.Identite = c.Identite();
    d.Pertes = c.Pertes();
    d.Condensat = c.Condensat();
    return d;
}

Avertissement AvantEcriture(const pf::IdentiteFichier& cible, const pf::IdentiteFichier& fichier, bool memeNom)
{
    if (!cible.Existe()) {
        // Deleted meanwhile, or never there: nothing of anyone's is replaced.
        return Avertissement::Aucun;
    }
    if (pf::MemeFichier(cible, fichier)) {
        return pf::Inchange(cible, fichier) ? Avertissement::Aucun : Avertissement::ModifieAilleurs;
    }
    return memeNom && fichier.Existe() ? Avertissement::ModifieAilleurs : Avertissement::ExisteDeja;
}

bool VersFichierDuDocument(const pf::IdentiteFichier& cible, const pf::IdentiteFichier& fichier, bool memeNom)
{
    return fichier.Existe() && (pf::MemeFichier(cible, fichier) || memeNom);
}

EtatEcriture EcrisDocument(const std::string& Chemin, std::string_view Texte, bool AvecSignature,
                           const pf::FaconRemplacement& facon, pf::IdentiteFichier* ecrite)
{
    // Two parts rather than one: the text of a big document is not copied
    // just to put three bytes in front of it.
    const std::string_view parties[] = {AvecSignature ? BOM : std::string_view(), Texte};
    return pf::Remplace(Chemin, parties, facon, nullptr, ecrite);
}

}  // namespace esd
