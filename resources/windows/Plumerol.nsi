; Plumerol's Windows installer: for the current user only, without
; administrator rights, in French. The build (cmake/paquets-windows.cmake)
; defines VERSION, EDITEUR, SITE_WEB, EXE, EXE_BOM, ICONE, LICENCE (the licence page,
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
!include WordFunc.nsh
!include WinMessages.nsh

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
; Started in the user's profile folder, like the Start-menu shortcut: a
; first "Enregistrer sous" with no folder chosen must not land beside the
; program.
!define MUI_FINISHPAGE_RUN ""
!define MUI_FINISHPAGE_RUN_FUNCTION LanceDepuisLeProfil

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DossierInscriptible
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

; The installed program running (the system refuses to open it for
; writing while it runs): nothing may change until it is closed. Asked in
; French with retry or cancel; a silent run gives up at once with exit
; code 2. Used by the installer and the uninstaller alike.
!macro PROGRAMME_LIBRE un
Function ${un}ProgrammeLibre
  IfFileExists "$INSTDIR\Plumerol.exe" 0 libre
  essai:
    ClearErrors
    FileOpen $0 "$INSTDIR\Plumerol.exe" a
    IfErrors occupe
    FileClose $0
    Goto libre
  occupe:
    IfSilent 0 +3
      SetErrorLevel 2
      Quit
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Plumerol est ouvert. Fermez-le, puis cliquez sur Réessayer." IDRETRY essai
    SetErrorLevel 2
    Quit
  libre:
FunctionEnd
!macroend
!insertmacro PROGRAMME_LIBRE ""
!insertmacro PROGRAMME_LIBRE "un."

; A folder where no file can be written is refused before anything is
; copied, with a word; a silent run gives up with exit code 2.
Function DossierInscriptible
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\plumerol-essai.tmp" w
  IfErrors refuse
  FileClose $0
  Delete "$INSTDIR\plumerol-essai.tmp"
  Return
  refuse:
    IfSilent 0 +3
      SetErrorLevel 2
      Quit
    MessageBox MB_OK|MB_ICONEXCLAMATION "Impossible d'écrire dans le dossier $\"$INSTDIR$\". Choisissez-en un autre."
    Abort
FunctionEnd

Function LanceDepuisLeProfil
  SetOutPath "$PROFILE"
  Exec '"$INSTDIR\Plumerol.exe"'
FunctionEnd

; The user's own PATH (HKCU\Environment), without the install folder:
; every element equal to it taken out, the others kept in their order.
; Left in $0; $1 is 1 when the value may have been cut to the installer's
; string length, and must then not be written back.
!macro CHEMIN_SANS_DOSSIER un
Function ${un}CheminSansDossier
  StrCpy $1 0
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $2 $0
  IntOp $3 ${NSIS_MAX_STRLEN} - 2
  IntCmp $2 $3 0 +3 0
    StrCpy $1 1
    Return
  StrCpy $0 ";$0;"
  ${WordReplace} "$0" ";$INSTDIR;" ";" "+" $0
  ${WordReplace} "$0" ";$INSTDIR;" ";" "+" $0
  ; The separators that wrapped it, and the one an empty value leaves.
  StrCpy $0 $0 "" 1
  StrCpy $0 $0 -1
  StrCmp $0 ";" 0 +2
    StrCpy $0 ""
FunctionEnd
!macroend
!insertmacro CHEMIN_SANS_DOSSIER ""
!insertmacro CHEMIN_SANS_DOSSIER "un."

; Programs started afterwards find plumerol-bom by its name.
Function AjouteAuChemin
  Call CheminSansDossier
  StrCmp $1 1 0 +3
    DetailPrint "PATH trop long pour être modifié : ajoutez-y $INSTDIR vous-même."
    Return
  StrCmp $0 "" 0 +3
    StrCpy $0 "$INSTDIR"
    Goto +2
  StrCpy $0 "$0;$INSTDIR"
  WriteRegExpandStr HKCU "Environment" "Path" "$0"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function un.RetireDuChemin
  Call un.CheminSansDossier
  StrCmp $1 1 0 +2
    Return
  StrCmp $0 "" 0 +3
    DeleteRegValue HKCU "Environment" "Path"
    Goto +2
  WriteRegExpandStr HKCU "Environment" "Path" "$0"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Section "Plumerol"
  ; In a silent run no page asked: checked here, before anything changes.
  Call ProgrammeLibre
  IfSilent 0 +2
    Call DossierInscriptible
  SetOutPath "$INSTDIR"
  File "/oname=Plumerol.exe" "${EXE}"
  File "/oname=plumerol-bom.exe" "${EXE_BOM}"
  File "/oname=LICENCES.txt" "${LICENCES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The shortcut's working folder is the output folder at its creation.
  SetOutPath "$PROFILE"
  CreateShortcut "$SMPROGRAMS\Plumerol.lnk" "$INSTDIR\Plumerol.exe"
  SetOutPath "$INSTDIR"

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
  Call AjouteAuChemin
SectionEnd

Function un.onInit
  Call un.ProgrammeLibre
FunctionEnd

; One file removed, or the failure noted in $R9: the uninstaller then says
; so instead of "Terminé".
!macro SUPPRIME fichier
  ClearErrors
  Delete "${fichier}"
  IfErrors 0 +3
    DetailPrint "Impossible de supprimer ${fichier}"
    StrCpy $R9 1
!macroend

; Removes what the installer put there, file by file: the folder goes only
; if nothing else is left in it, and the user's settings
; (%LOCALAPPDATA%\Plumerol) stay.
Section "Uninstall"
  StrCpy $R9 0
  !insertmacro SUPPRIME "$INSTDIR\Plumerol.exe"
  !insertmacro SUPPRIME "$INSTDIR\plumerol-bom.exe"
  !insertmacro SUPPRIME "$INSTDIR\LICENCES.txt"
  !insertmacro SUPPRIME "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  !insertmacro SUPPRIME "$SMPROGRAMS\Plumerol.lnk"
  ; Something of ours stayed: the entries that lead to it stay too, so the
  ; user can uninstall again once it is free.
  StrCmp $R9 0 +4
    SetErrorLevel 2
    SetDetailsPrint both
    Abort "La désinstallation n'a pas pu supprimer tous les fichiers de Plumerol."

  DeleteRegKey HKCU "${CLE_DESINSTALLATION}"
  DeleteRegKey HKCU "${CLE_PROGID}"
  DeleteRegValue HKCU "${CLE_OUVRIR_AVEC}" "${PROGID}"
  ; Only when nothing else is in them (no value, no subkey).
  DeleteRegKey /ifempty HKCU "${CLE_OUVRIR_AVEC}"
  DeleteRegKey /ifempty HKCU "Software\Classes\.txt"
  System::Call "${ASSOCIATIONS_CHANGEES}"
  Call un.RetireDuChemin
SectionEnd
