# What a Windows user downloads: the installer and the portable archive,
# made by the target "paquets" (scripts/build-windows package) from the
# executable already built. Both carry the same licence texts.
find_program(PLUMEROL_MAKENSIS makensis)
find_program(PLUMEROL_ZIP zip)

set(PLUMEROL_RESSOURCES_WINDOWS ${PROJECT_SOURCE_DIR}/resources/windows)
set(paquet ${PROJECT_BINARY_DIR}/paquet)
set(PLUMEROL_INSTALLATEUR ${PROJECT_BINARY_DIR}/Plumerol-${PLUMEROL_VERSION_POINTS}-setup.exe)
set(PLUMEROL_ARCHIVE ${PROJECT_BINARY_DIR}/Plumerol-${PLUMEROL_VERSION_POINTS}-win64.zip)

# The licence texts in one file: our notice, the GPL (the root LICENSE), the
# LGPL that Qt is under, and the copyright details of Qt, QScintilla, the
# EditorConfig core library and PCRE2 as Debian documents them for the very
# sources the toolchain builds.
set(textes_licences
  ${PROJECT_SOURCE_DIR}/LICENSE
  /usr/share/common-licenses/LGPL-3
  /usr/share/doc/libqt6core6/copyright
  ${QSCINTILLA_INCLUDE}/../share/doc/qscintilla2/copyright
  ${EDITORCONFIG_INCLUDE}/../share/doc/editorconfig-core/copyright
  ${EDITORCONFIG_INCLUDE}/../share/doc/pcre2/copyright)
configure_file(${PLUMEROL_RESSOURCES_WINDOWS}/AVIS.txt.in ${paquet}/AVIS.txt @ONLY)
configure_file(${PLUMEROL_RESSOURCES_WINDOWS}/LISEZMOI.txt.in ${paquet}/LISEZMOI.lf.txt @ONLY)
set(titres_licences
  "GNU GENERAL PUBLIC LICENSE, VERSION 3"
  "GNU LESSER GENERAL PUBLIC LICENSE, VERSION 3"
  "QT BASE 6.4.2"
  "QSCINTILLA 2.13.3"
  "EDITORCONFIG CORE 0.12.6"
  "PCRE2 10.42")
file(READ ${paquet}/AVIS.txt licences)
foreach(fichier titre IN ZIP_LISTS textes_licences titres_licences)
  file(READ ${fichier} texte)
  string(APPEND licences "\n\n========================================================================\n"
         "${titre}\n========================================================================\n\n" "${texte}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${textes_licences})

# Writes bytes as they are (no variable is replaced in a licence text), and
# leaves an unchanged file alone so that the packages are not made again.
function(plumerol_ecris fichier contenu)
  file(WRITE ${fichier}.nouveau "${contenu}")
  configure_file(${fichier}.nouveau ${fichier} COPYONLY)
  file(REMOVE ${fichier}.nouveau)
endfunction()
# Windows' own line ends, for every editor a Windows user may open them in.
string(REPLACE "\n" "\r\n" licences "${licences}")
plumerol_ecris(${paquet}/LICENCES.txt "${licences}")
file(READ ${paquet}/LISEZMOI.lf.txt lisezmoi)
string(REPLACE "\n" "\r\n" lisezmoi "${lisezmoi}")
plumerol_ecris(${paquet}/LISEZMOI.txt "${lisezmoi}")
# makensis reads a licence text without the UTF-8 signature in the build
# machine's ANSI code page, and would garble every accent of the page.
string(ASCII 239 187 191 signature)
plumerol_ecris(${paquet}/licence-installateur.txt "${signature}${licences}")

set(script_nsis ${PLUMEROL_RESSOURCES_WINDOWS}/Plumerol.nsi)
add_custom_command(
  OUTPUT ${PLUMEROL_INSTALLATEUR}
  COMMAND ${PLUMEROL_MAKENSIS} -V2 -INPUTCHARSET UTF8
          -DVERSION=${PLUMEROL_VERSION_POINTS}
          "-DEDITEUR=${PLUMEROL_EDITEUR}"
          -DSITE_WEB=${PLUMEROL_SITE_WEB}
          -DEXE=$<TARGET_FILE:Plumerol>
          -DEXE_BOM=$<TARGET_FILE:plumerol-bom>
          -DICONE=${PROJECT_SOURCE_DIR}/resources/Plumerol.ico
          -DLICENCE=${paquet}/licence-installateur.txt
          -DLICENCES=${paquet}/LICENCES.txt
          -DSORTIE=${PLUMEROL_INSTALLATEUR}
          ${script_nsis}
  DEPENDS Plumerol plumerol-bom ${script_nsis} ${paquet}/licence-installateur.txt ${paquet}/LICENCES.txt
          ${PROJECT_SOURCE_DIR}/resources/Plumerol.ico
  COMMENT "Installer ${PLUMEROL_INSTALLATEUR}"
  VERBATIM)

# The archive holds its files at its root, under fixed dates, so that the
# same inputs give the same archive.
set(contenu_archive Plumerol.exe plumerol-bom.exe LISEZMOI.txt LICENCES.txt)
list(TRANSFORM contenu_archive PREPEND archive/ OUTPUT_VARIABLE chemins_archive)
add_custom_command(
  OUTPUT ${PLUMEROL_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf archive ${PLUMEROL_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E make_directory archive
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Plumerol> $<TARGET_FILE:plumerol-bom> LISEZMOI.txt LICENCES.txt archive
  COMMAND touch -d 2000-01-01T00:00:00Z ${chemins_archive}
  COMMAND ${PLUMEROL_ZIP} -X -j -q -9 ${PLUMEROL_ARCHIVE} ${chemins_archive}
  WORKING_DIRECTORY ${paquet}
  DEPENDS Plumerol plumerol-bom ${paquet}/LISEZMOI.txt ${paquet}/LICENCES.txt
  COMMENT "Portable archive ${PLUMEROL_ARCHIVE}"
  VERBATIM)

add_custom_target(paquets DEPENDS ${PLUMEROL_INSTALLATEUR} ${PLUMEROL_ARCHIVE})
