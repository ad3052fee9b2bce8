; Plumerol's Windows installer: for the current user only, without
; administrator rights, in French. The build (cmake/paquets-windows.cmake)
; defines VERSION, EDITEUR, SITE_WEB, EXE, ICONE, LICENCE (the licence page,
; UTF-8 with its signature, which makensis needs), LICENCES (the same text
; installed beside the program) and SORTIE.

; A 64-bit program gets a 64-bit installer: it sees the same registry and
; folders as the program it installs.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include FileFunc.nsh

!define CLE_DESINSTALLATION "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumerol"
!define PROGID "Plumerol.Texte"
!define CLE_PROGID "Software\Classes\${PROGID}"
!define CLE_OUVRIR_AVEC "Software\Classes\.txt\OpenWithProgids"
; SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL): Explorer
; reads the file associations again.
!define ASSOCIATIONS_CHANGEES "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "Plumerol"
OutFile "${SORTIE}"
; Where per-user programs go; an earlier install is found where it is.
InstallDir "$LOCALAPPDATA\Programs\Plumerol"
InstallDirRegKey HKCU "${CLE_DESINSTALLATION}" "InstallLocation"
BrandingText "Plumerol ${VERSION}"

!define MUI_ICON "${ICONE}"
!define MUI_UNICON "${ICONE}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Plumerol.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

; The installer's own properties, as Explorer shows them.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductName" "Plumerol"
VIAddVersionKey /LANG=${LANG_FRENCH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "CompanyName" "${EDITEUR}"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileDescription" "Installation de Plumerol"
VIAddVersionKey /LANG=${LANG_FRENCH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_FRENCH} "LegalCopyright" "${EDITEUR} — GPL 3 ou ultérieure"

Section "Plumerol"
  SetOutPath "$INSTDIR"
  File "/oname=Plumerol.exe" "${EXE}"
  File "/oname=LICENCES.txt" "${LICENCES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Plumerol.lnk" "$INSTDIR\Plumerol.exe"

  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayName" "Plumerol"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayIcon" "$INSTDIR\Plumerol.exe,0"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "Publisher" "${EDITEUR}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "URLInfoAbout" "${SITE_WEB}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoModify" 1
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "EstimatedSize" $0

  ; "Ouvrir avec" for text files, leaving the default program of .txt to
  ; whatever the user chose.
  WriteRegStr HKCU "${CLE_PROGID}" "" "Document texte (Plumerol)"
  WriteRegStr HKCU "${CLE_PROGID}\DefaultIcon" "" "$INSTDIR\Plumerol.exe,0"
  WriteRegStr HKCU "${CLE_PROGID}\shell\open\command" "" '"$INSTDIR\Plumerol.exe" "%1"'
  WriteRegStr HKCU "${CLE_OUVRIR_AVEC}" "${PROGID}" ""
  System::Call "${ASSOCIATIONS_CHANGEES}"
SectionEnd

; Removes what the installer put there, file by file: the folder goes only
; if nothing else is left in it, and the user's settings
; (%LOCALAPPDATA%\Plumerol) stay.
Section "Uninstall"
  Delete "$INSTDIR\Plumerol.exe"
  Delete "$INSTDIR\LICENCES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Plumerol.lnk"

  DeleteRegKey HKCU "${CLE_DESINSTALLATION}"
  DeleteRegKey HKCU "${CLE_PROGID}"
  DeleteRegValue HKCU "${CLE_OUVRIR_AVEC}" "${PROGID}"
  ; Only when nothing else is in them (no value, no subkey).
  DeleteRegKey /ifempty HKCU "${CLE_OUVRIR_AVEC}"
  DeleteRegKey /ifempty HKCU "Software\Classes\.txt"
  System::Call "${ASSOCIATIONS_CHANGEES}"
SectionEnd
