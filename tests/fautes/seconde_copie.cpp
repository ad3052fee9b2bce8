// A second copy of Plumerol reduced to the holds it takes on files, for the
// fault tests. It reads one order per line on its standard input and
// answers each on its standard output:
//   exclusif CHEMIN   the hold a copy takes to read its settings, probe a
//                     signature or save a file (OuvreExclusif): "tenu" or
//                     "refus"
//   partage CHEMIN    the hold a copy takes while it loads a document that
//                     someone else reads too (OuvrePartage): "tenu" or "refus"
//   ecrit CHEMIN HEX  saves the bytes given in hexadecimal to the file, as
//                     the other copy's "Enregistrer" does: "ecrit" or "refus"
//   lache             lets go of every hold: "libre"
// It ends at the end of its input.
#include "document.h"
#include "plateforme.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main()
{
    std::vector<esd::plateforme::Poignee> tenues;
    std::string ligne;
    while (std::getline(std::cin, ligne)) {
        const std::size_t espace = ligne.find(' ');
        const std::string ordre = ligne.substr(0, espace);
        const std::string chemin = espace == std::string::npos ? std::string() : ligne.substr(espace + 1);
        std::string reponse = "ordre inconnu";
        if (ordre == "exclusif" || ordre == "partage") {
            const esd::plateforme::Poignee p = ordre == "exclusif" ? esd::plateforme::OuvreExclusif(chemin)
                                                                   : esd::plateforme::OuvrePartage(chemin);
            if (p != esd::plateforme::PoigneeInvalide) {
                tenues.push_back(p);
            }
            reponse = p != esd::plateforme::PoigneeInvalide ? "tenu" : "refus";
        } else if (ordre == "ecrit") {
            const std::size_t espace2 = chemin.rfind(' ');
            std::string octets;
            for (std::size_t i = espace2 + 1; i + 1 < chemin.size(); i += 2) {
                octets += static_cast<char>(std::stoi(chemin.substr(i, 2), nullptr, 16));
            }
            const bool ecrit = esd::EcrisDocument(chemin.substr(0, espace2), octets, false) == esd::EtatEcriture::Ecrit;
            reponse = ecrit ? "ecrit" : "refus";
        } else if (ordre == "lache") {
            for (esd::plateforme::Poignee p : tenues) {
                esd::plateforme::Ferme(p);
            }
            tenues.clear();
            reponse = "libre";
        }
        std::cout << reponse << std::endl;
    }
    return 0;
}
