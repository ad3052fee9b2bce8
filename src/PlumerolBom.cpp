// plumerol-bom: the command's arguments as the system gives them (all of
// Unicode on Windows), its text to the standard streams.
#include "commande.h"
#include "plateforme.h"

int main(int argc, char** argv)
{
    namespace pf = esd::plateforme;
    commande::Sorties sorties;
    sorties.Standard = [](std::string_view t) { pf::EcrisFluxStandard(1, t); };
    sorties.Erreur = [](std::string_view t) { pf::EcrisFluxStandard(2, t); };
    sorties.Terminal = pf::ErreurEstUnTerminal();
    return commande::Execute(pf::ArgumentsLigneCommande(argc, argv), sorties);
}
