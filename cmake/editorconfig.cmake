# The EditorConfig core library, as one imported target on both systems:
# EditorConfig::EditorConfig. On Linux Debian's shared library
# (libeditorconfig-dev), so that dpkg-shlibdeps puts libeditorconfig0 in the
# package's Depends; on Windows the static build that
# scripts/toolchain-windows keeps in its own prefix with the PCRE2 it needs,
# so the executables stay self-contained.
# Found again at every configure, never cached, as QScintilla is: the Windows
# prefix moves with its key.
find_path(editorconfig_include editorconfig/editorconfig.h REQUIRED NO_CACHE)
if(WIN32)
  # The static archives by their file names: an import library of a DLL
  # must not stand in for them.
  find_library(editorconfig_bibliotheque NAMES libeditorconfig_static.a REQUIRED NO_CACHE)
  find_library(editorconfig_pcre2 NAMES libpcre2-8.a REQUIRED NO_CACHE)
  add_library(EditorConfig::EditorConfig STATIC IMPORTED)
  # The library calls PathIsRelativeA (shlwapi). PCRE2_STATIC is for whoever
  # includes the pcre2.h of the same prefix: without it, the functions are
  # declared as imported from a DLL.
  set_target_properties(EditorConfig::EditorConfig PROPERTIES
    INTERFACE_LINK_LIBRARIES "${editorconfig_pcre2};shlwapi"
    INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
else()
  find_library(editorconfig_bibliotheque NAMES editorconfig REQUIRED NO_CACHE)
  add_library(EditorConfig::EditorConfig UNKNOWN IMPORTED)
endif()
set_target_properties(EditorConfig::EditorConfig PROPERTIES
  IMPORTED_LOCATION "${editorconfig_bibliotheque}"
  INTERFACE_INCLUDE_DIRECTORIES "${editorconfig_include}")
# Where the Windows packages find the licence terms kept beside it.
set(EDITORCONFIG_INCLUDE ${editorconfig_include})
