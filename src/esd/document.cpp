#include "document.h"

#include "chemins.h"
#include "recuperation.h"
#include "texte.h"

namespace esd {

namespace pf = plateforme;

Document LisDocument(const std::string& Chemin)
{
    Document d;
    pf::Poignee p = pf::OuvreExclusif(Chemin);
    if (p == pf::PoigneeInvalide) {
        p = pf::OuvrePartage(Chemin);
        if (p == pf::PoigneeInvalide) {
            return d;
        }
    }
    std::string octets;
    d.Etat = pf::LisTout(p, octets, &d.Raison);
    d.Identite = pf::IdentiteDe(p);
    pf::Ferme(p);
    if (d.Etat != EtatLecture::Lu) {
        return d;
    }
    // The decision and the text come from the same bytes: whatever happens
    // to the file after this read changes neither.
    d.AvecSignature = octets.starts_with(BOM);
    // What is decoded is given back as the decoding goes: a big file is
    // never held twice. The digest takes each window while the decoder has
    // just left it in the cache, and before it goes back.
    std::size_t rendus = 0;
    Condenseur condenseur;
    d.Texte = DecodeFichier(octets, d.Pertes, [&](std::size_t lus) {
        condenseur.Ajoute(std::string_view(octets).substr(rendus, lus - rendus));
        pf::RendsMemoire(octets.data() + rendus, lus - rendus);
        rendus = lus;
    });
    condenseur.Ajoute(std::string_view(octets).substr(rendus));
    d.Condensat = condenseur.Valeur();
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
