/*
 * Turns one file's path into the charset its EditorConfig settings ask for, by way of a library
 * handle that lives for a single call. Each failure returns early with its reason in Erreur and
 * Charset empty.
 */
#include "editorconfig.h"

#include "chemins.h"
#include "plateforme.h"

#include <editorconfig/editorconfig.h>

#include <cstring>
#include <memory>

namespace commande {

namespace {

namespace pf = esd::plateforme;

// std::default_delete cannot delete a void*, so the handle needs this deleter; it runs on every
// return path.
struct Ferme {
    void operator()(void* h) const { editorconfig_handle_destroy(h); }
};


}  // namespace

CharsetVoulu CharsetDe(const std::string& chemin)
{
    CharsetVoulu v;
    std::string complet = pf::CheminComplet(chemin);
    std::string nom;
    // The 14 extra bytes are for the "/.editorconfig" that the library appends to folder names.
    if (complet.empty() || !pf::NomPourBibliothequeC(complet, std::string_view("/.editorconfig").size(), nom)) {
        v.Erreur = "la bibliothèque ne peut pas lire ce chemin sous Windows (un caractère hors de la page de code "
                   "ANSI, ou trop long)";
        return v;
    }
    const std::unique_ptr<void, Ferme> h(editorconfig_handle_init());
    if (!h) {
        v.Erreur = "mémoire épuisée";
        return v;
    }
    const int erreur = editorconfig_parse(nom.c_str(), h.get());
    if (erreur != 0) {
        const char* fichier = editorconfig_handle_get_err_file(h.get());
        // A positive code is the number of the line that failed to parse; a negative one is
        // another failure, which the library words itself.
        if (erreur > 0 && fichier) {
            const std::string ou = pf::NomDeBibliothequeC(fichier);
            v.Erreur = "ligne " + std::to_string(erreur) + " de " + ou + " : pas de l'EditorConfig";
        }
        else
            v.Erreur = editorconfig_get_error_msg(erreur);
        return v;
    }
    const int n = editorconfig_handle_get_name_value_count(h.get());
    for (int i = 0; i < n; ++i) {
        const char* cle = nullptr;
        const char* valeur = nullptr;
        editorconfig_handle_get_name_value(h.get(), i, &cle, &valeur);
        // Copied into the string, since valeur belongs to the handle.
        if (cle && valeur && std::strcmp(cle, "charset") == 0)
            v.Charset = valeur;
    }
    if (v.Charset == "unset")
        v.Charset.reset();
    return v;
}

}  // namespace commande
