; The Windows installer of Tavrena, made by makensis (Debian's nsis) in tools/windows.sh:
;   makensis -NOCD -DVERSION=1.0.3 -DICON=tavrena.ico -DFILES=files.nsh
;            -DOUTFILE=Tavrena-1.0.3-setup.exe resources/windows/tavrena.nsi
; FILES names a file that defines the macros InstallFiles and RemoveFiles: one File line
; for each file of the shipped folder, and the Delete and RMDir lines that undo them.
; Per machine, into Program Files: the board and the simulator, a Start-menu folder with
; both, and an uninstaller listed in Settings, "Apps" (and "Programs and Features").
; Limits: a 64-bit installer (it does not start on a 32-bit Windows, as the programs would
; not); it needs an administrator's rights; files the user adds to the folder stay there.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; A file that cannot be written (a running program's) stops the installation.
AllowSkipFiles off
ManifestDPIAware true
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrena"
!define PUBLISHER "Tavrena developers"
; Shortcuts in the Start menu's Tavrena folder, for all users.
!define START_FOLDER "$SMPROGRAMS\Tavrena"

Name "Tavrena ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tavrena"
; An installed Tavrena is updated where it is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Tavrena ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Tavrena"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Tavrena ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; Two pages: where, then the files going in. (The welcome and finish pages would show NSIS's
; own picture.)
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The language of Windows' own, English when it is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Czech"

LangString NeedsAdmin ${LANG_ENGLISH} "Tavrena is installed for all users of this computer: \
  run the installer as an administrator."
LangString NeedsAdmin ${LANG_CZECH} "Tavrena se instaluje pro všechny uživatele počítače: \
  spusťte instalaci jako správce."
LangString StillRunning ${LANG_ENGLISH} "$INSTDIR\$R1 is running. Close Tavrena and its \
  simulator, then click Retry."
LangString StillRunning ${LANG_CZECH} "$INSTDIR\$R1 běží. Zavřete Tavrenu i její simulátor \
  a klepněte na Opakovat."
LangString OldRemovalFailed ${LANG_ENGLISH} "The installed Tavrena in $R0 could not be \
  removed before the update."
LangString OldRemovalFailed ${LANG_CZECH} "Nainstalovanou Tavrenu v $R0 se před \
  aktualizací nepodařilo odebrat."

Function .onInit
  SetShellVarContext all
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
FunctionEnd

; A running program cannot be deleted: the user closes it first, and an uninstallation
; without questions (/S) waits 10 s for it (a program that has just ended may hold its file
; a moment longer), then ends with error level 2 and removes nothing.
!macro un.WaitUntilClosed FILE
  StrCpy $R1 "${FILE}"
  StrCpy $R2 0
  ${DoWhile} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
    ${If} ${Silent}
    ${AndIf} $R2 < 20
      Sleep 500
      ${Continue}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDCANCEL`
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${Loop}
!macroend

Function un.onInit
  SetShellVarContext all
  !insertmacro un.WaitUntilClosed "tavrena.exe"
  !insertmacro un.WaitUntilClosed "tavrena-sim.exe"
FunctionEnd

Section "Tavrena"
  ; An older version goes first, through its own uninstaller, so that none of its files
  ; stays behind; _?= makes it work in place and wait.
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\uninstall.exe"
    ClearErrors
    ExecWait '"$R0\uninstall.exe" /S _?=$R0' $0
    ${If} ${Errors}
    ${OrIf} $0 != 0
      MessageBox MB_ICONSTOP "$(OldRemovalFailed)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Delete "$R0\uninstall.exe"
    RMDir "$R0"
  ${EndIf}

  !insertmacro InstallFiles
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts start in the folder, where the simulator's recordings are found too. The
  ; simulator's plays a race to the board on this computer until its console is closed.
  CreateDirectory "${START_FOLDER}"
  CreateShortCut "${START_FOLDER}\Tavrena.lnk" "$INSTDIR\tavrena.exe" "" \
    "$INSTDIR\tavrena.exe" 0 SW_SHOWNORMAL "" "Two-lane speed climbing scoreboard"
  CreateShortCut "${START_FOLDER}\Tavrena simulator.lnk" "$INSTDIR\tavrena-sim.exe" "" \
    "$INSTDIR\tavrena.exe" 0 SW_SHOWNORMAL "" \
    "Plays a timing device: a race to the board on this computer over UDP"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tavrena"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrena.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Delete "${START_FOLDER}\Tavrena.lnk"
  Delete "${START_FOLDER}\Tavrena simulator.lnk"
  RMDir "${START_FOLDER}"
  ; Only the files the installer put there; the folder goes when nothing else is in it.
  !insertmacro RemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
