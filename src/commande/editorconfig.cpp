#include "editorconfig.h"

#include "chemins.h"
#include "plateforme.h"

#include <editorconfig/editorconfig.h>

#include <cstring>
#include <filesystem>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace commande {

namespace {

namespace pf = esd::plateforme;

struct Ferme {
    void operator()(void* h) const { editorconfig_handle_destroy(h); }
};

#ifdef _WIN32
// The library opens its files by narrow names, which Windows reads in the
// process' ANSI code page: a name of ours, UTF-8, is given in that page
// when each of its characters has a place there. A name that has none
// would lead to other files, or to none: refused instead.
bool EnPageAnsi(const std::string& utf8, std::string& ansi)
{
    if (GetACP() == CP_UTF8) {
        ansi = utf8;
        return true;
    }
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring large(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), large.data(), n);
    BOOL defaut = FALSE;
    const int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, large.data(), n, nullptr, 0, nullptr, &defaut);
    if (m <= 0 || defaut)
        return false;
    ansi.assign(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, large.data(), n, ansi.data(), m, nullptr, &defaut);
    return !defaut;
}

// A name the library gives back, from that page to UTF-8.
std::string DeLaPageAnsi(const char* ansi)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring large(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, large.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, large.data(), n - 1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, large.data(), n - 1, utf8.data(), m, nullptr, nullptr);
    return utf8;
}
#endif

}  // namespace

CharsetVoulu CharsetDe(const std::string& chemin)
{
    CharsetVoulu v;
    std::string complet = pf::CheminComplet(chemin);
#ifdef _WIN32
    std::string nom;
    // Nor can its C library open a name as long as the old limit: the
    // .editorconfig beside the file must stay under it.
    constexpr std::size_t Limite = MAX_PATH - sizeof("\\.editorconfig");
    if (complet.empty() || !EnPageAnsi(complet, nom) || esd::ExtraisDossier(nom).size() > Limite) {
        v.Erreur = "la bibliothèque ne peut pas lire ce chemin sous Windows (un caractère hors de la page de code "
                   "ANSI, ou trop long)";
        return v;
    }
#else
    // The sections are matched against the path as it is written: "." and
    // ".." in it would keep a folder's patterns from matching.
    const std::string nom = std::filesystem::path(complet).lexically_normal().string();
#endif
    const std::unique_ptr<void, Ferme> h(editorconfig_handle_init());
    if (!h) {
        v.Erreur = "mémoire épuisée";
        return v;
    }
    const int erreur = editorconfig_parse(nom.c_str(), h.get());
    if (erreur != 0) {
        const char* fichier = editorconfig_handle_get_err_file(h.get());
        if (erreur > 0 && fichier) {
#ifdef _WIN32
            const std::string ou = DeLaPageAnsi(fichier);
#else
            const std::string ou = fichier;
#endif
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
        if (cle && valeur && std::strcmp(cle, "charset") == 0)
            v.Charset = valeur;
    }
    if (v.Charset == "unset")
        v.Charset.reset();
    return v;
}

}  // namespace commande
