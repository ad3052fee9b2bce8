// Built only for Windows, with resources/windows/Plumerol.rc linked in as in
// the program itself: asks the Windows loader what the executable really
// carries.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "icone_attendue.h"

namespace {

const WORD kFrancais = MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH);

// The RT_ constants follow the UNICODE setting; these always suit the W calls.
const LPCWSTR kTypeIcone = MAKEINTRESOURCEW(3);
const LPCWSTR kTypeGroupeIcone = MAKEINTRESOURCEW(14);
const LPCWSTR kTypeVersion = MAKEINTRESOURCEW(16);
const LPCWSTR kTypeManifeste = MAKEINTRESOURCEW(24);

// The last parameter carries the address of the caller's vector. Returning TRUE keeps the
// enumeration going, so further languages are recorded too.
BOOL CALLBACK noterLangue(HMODULE, LPCWSTR, LPCWSTR, WORD langue, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(langue);
  return TRUE;
}

// A missing resource leaves the list empty, so comparing it with French alone catches both an
// absent resource and an extra language.
std::vector<WORD> languesDe(LPCWSTR type, LPCWSTR nom) {
  std::vector<WORD> langues;
  EnumResourceLanguagesW(nullptr, type, nom, noterLangue, reinterpret_cast<LONG_PTR>(&langues));
  return langues;
}

// The bytes of one resource, looked up under the French language only.
std::string ressource(LPCWSTR type, LPCWSTR nom) {
  // A null module means the running executable. The loaded bytes belong to that module and need no
  // release; the caller gets a copy, or an empty string if a step fails.
  HRSRC trouvee = FindResourceExW(nullptr, type, nom, kFrancais);
  if (!trouvee) return {};
  HGLOBAL chargee = LoadResource(nullptr, trouvee);
  const void* octets = chargee ? LockResource(chargee) : nullptr;
  if (!octets) return {};
  return std::string(static_cast<const char*>(octets), SizeofResource(nullptr, trouvee));
}

// Little-endian read. The casts to unsigned keep a byte above 0x7F from turning negative, and at()
// throws when the position is out of range.
std::uint32_t le16(const std::string& s, std::size_t pos) {
  return std::uint8_t(s.at(pos)) | std::uint8_t(s.at(pos + 1)) << 8;
}
// Low half first: the bytes 28 00 00 00 give 40.
std::uint32_t le32(const std::string& s, std::size_t pos) {
  return le16(s, pos) | le16(s, pos + 2) << 16;
}

TEST(RessourcesExe, GroupeIconeMainiconEnFrancaisSeulement) {
  EXPECT_EQ(languesDe(kTypeGroupeIcone, L"MAINICON"),
            std::vector<WORD>{kFrancais});
}

TEST(RessourcesExe, GroupeIconeDecritLesSixImages) {
  const std::string groupe = ressource(kTypeGroupeIcone, L"MAINICON");
  ASSERT_FALSE(groupe.empty()) << "no MAINICON icon group under the French language";
  // The group header is three 16-bit words: a reserved zero, the type (1 for icons) and the number
  // of entries.
  EXPECT_EQ(le16(groupe, 0), 0u);
  EXPECT_EQ(le16(groupe, 2), 1u);
  ASSERT_EQ(le16(groupe, 4), icone::kImages.size());
  // Six images make 6 + 14 * 6 = 90 bytes. Stopping here on a mismatch keeps the unchecked
  // indexing in the loop within bounds.
  ASSERT_EQ(groupe.size(), 6 + 14 * icone::kImages.size());

  for (std::size_t i = 0; i < icone::kImages.size(); ++i) {
    const int n = icone::kImages[i].taille;
    SCOPED_TRACE("image " + std::to_string(i + 1) + ", " + std::to_string(n) + " pixels");
    const std::size_t p = 6 + 14 * i;  // GRPICONDIRENTRY, packed
    // Width and height have one byte each, too small for 256, which the format writes as 0.
    EXPECT_EQ(std::uint8_t(groupe[p]), n == 256 ? 0 : n);
    EXPECT_EQ(std::uint8_t(groupe[p + 1]), n == 256 ? 0 : n);
    // One colour plane, then 32 bits per pixel.
    EXPECT_EQ(le16(groupe, p + 4), 1u);
    EXPECT_EQ(le16(groupe, p + 6), 32u);
    // The image itself is a separate RT_ICON resource, also in French.
    const WORD id = WORD(le16(groupe, p + 12));
    EXPECT_EQ(languesDe(kTypeIcone, MAKEINTRESOURCEW(id)), std::vector<WORD>{kFrancais});
    const std::string image = ressource(kTypeIcone, MAKEINTRESOURCEW(id));
    // The size announced in the group entry must be that of the icon resource it points to.
    EXPECT_EQ(image.size(), le32(groupe, p + 8));
    // A PNG starts with its eight-byte signature, a bitmap with its header's own size, 40. The
    // length check keeps le32 from throwing on a short or missing image.
    if (icone::kImages[i].format == icone::Format::Png)
      EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    else
      EXPECT_EQ(image.size() >= 4 ? le32(image, 0) : 0u, 40u);
  }
}

// What the shell does with the group: pick an image by size and decode it.
TEST(RessourcesExe, WindowsChargeChaqueTaille) {
  for (const icone::Image& attendue : icone::kImages) {
    SCOPED_TRACE(std::to_string(attendue.taille) + " pixels");
    // Loaded without LR_SHARED, so the icon belongs to the test, which destroys it at the end of
    // each pass.
    HICON icone = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
                                                attendue.taille, attendue.taille, 0));
    ASSERT_NE(icone, nullptr) << "LoadImage error " << GetLastError();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icone, &info));
    BITMAP couleur{};
    // A monochrome icon has no colour bitmap, only a mask.
    ASSERT_NE(info.hbmColor, nullptr) << "icon decoded without a colour bitmap";
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof couleur, &couleur), 0);
    EXPECT_EQ(couleur.bmWidth, attendue.taille);
    EXPECT_EQ(couleur.bmHeight, attendue.taille);
    EXPECT_EQ(couleur.bmBitsPixel, 32);
    // GetIconInfo hands out copies of both bitmaps, to be deleted apart from the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icone);
  }
}

TEST(RessourcesExe, ManifesteUnEnFrancais) {
  // Windows takes an executable's own manifest from resource number 1.
  EXPECT_EQ(languesDe(kTypeManifeste, MAKEINTRESOURCEW(1)),
            std::vector<WORD>{kFrancais});
  const std::string manifeste = ressource(kTypeManifeste, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifeste.empty()) << "no manifest 1 under the French language";
  // These are plain text searches: spacing and quote marks must match exactly.
  for (const char* attendu :
       {"level=\"asInvoker\"", "uiAccess=\"false\"", "name=\"Microsoft.Windows.Common-Controls\"",
        "version=\"6.0.0.0\"", "publicKeyToken=\"6595b64144ccf1df\"",
        "<ws2:longPathAware>true</ws2:longPathAware>"})
    EXPECT_NE(manifeste.find(attendu), std::string::npos) << attendu;
}

BOOL CALLBACK compterNom(HMODULE, LPCWSTR, LPWSTR, LONG_PTR param) {
  ++*reinterpret_cast<int*>(param);
  return TRUE;
}

TEST(RessourcesExe, PasDeRessourceDeVersion) {
  int versions = 0;
  // With no resource of this type the callback is never called and the count stays 0.
  EnumResourceNamesW(nullptr, kTypeVersion, compterNom,
                     reinterpret_cast<LONG_PTR>(&versions));
  EXPECT_EQ(versions, 0);
}

}  // namespace
