// The shell's folder browser, with a box for typing a folder name, returning
// only file-system folders. It speaks the system's language.
#include "dossiersysteme.h"

#include <cwchar>
#include <string>

#include <windows.h>
#include <shlobj.h>

namespace {

// The browser is told where to start once its window exists.
int CALLBACK AuDemarrage(HWND fenetre, UINT message, LPARAM, LPARAM donnees)
{
    if (message == BFFM_INITIALIZED) {
        const auto* depart = reinterpret_cast<const std::wstring*>(donnees);
        if (!depart->empty())
            SendMessageW(fenetre, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(depart->c_str()));
    }
    return 0;
}

}  // namespace

std::optional<QString> ChoisisDossierSysteme(QWidget* parent, const QString& Depart, const QString& Selection)
{
    const std::wstring depart = (Depart.isEmpty() ? Selection : Depart).toStdWString();
    wchar_t nom[MAX_PATH] = {};
    BROWSEINFOW infos{};
    infos.hwndOwner = parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    infos.pszDisplayName = nom;
    infos.ulFlags = BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    infos.lpfn = AuDemarrage;
    infos.lParam = reinterpret_cast<LPARAM>(&depart);
    PIDLIST_ABSOLUTE choix = SHBrowseForFolderW(&infos);
    if (!choix)
        return std::nullopt;
    // Long paths: the buffer grows until the whole path fits.
    std::wstring chemin(MAX_PATH, L'\0');
    bool lu = false;
    while (!(lu = SHGetPathFromIDListEx(choix, chemin.data(), static_cast<DWORD>(chemin.size()), GPFIDL_DEFAULT)) &&
           chemin.size() < 32768)
        chemin.resize(chemin.size() * 2);
    CoTaskMemFree(choix);
    if (!lu)
        return std::nullopt;
    chemin.resize(wcslen(chemin.c_str()));
    return QString::fromStdWString(chemin);
}
