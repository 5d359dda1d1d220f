; The Windows installer: every program of the release, the read-me and the licence into
; Program Files\Quelmar, a Start-menu folder, an uninstaller registered with Windows. It speaks
; Japanese or English, asked at its start (the system's language chosen first). Run again, by the
; same or a later version, it installs over the earlier one in place: the same folder, every file
; of its own replaced, the user's files left. /S installs (and the uninstaller's /S removes)
; silently, in the system's language; /D=FOLDER installs elsewhere.
;
; makensis -DVERSION=x.y.z.w -DSTAGE=folder -DOUTFILE=file quelmar.nsi, with STAGE holding the
; files and files.nsh: the macros CMake writes for them (packaging/windows/CMakeLists.txt), which
; install and remove each file and each program's Start-menu shortcut.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include "x64.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "${STAGE}/files.nsh"

!define PRODUCT "Quelmar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An earlier installation's folder, where there is one: the upgrade goes there.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) 2026 Quelmar developers"

; The language chosen is kept beside the installation: the uninstaller and the next upgrade speak
; it without asking.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Installer Language"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: the language on a system whose language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_RESERVEFILE_LANGDLL

LangString NEEDS_X64 ${LANG_ENGLISH} "${PRODUCT} needs 64-bit Windows."
LangString NEEDS_X64 ${LANG_JAPANESE} "${PRODUCT} には 64 ビット版の Windows が必要です。"

Function .onInit
  SetRegView 64
  !insertmacro MUI_LANGDLL_DISPLAY
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "$(NEEDS_X64)" /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  !insertmacro QUELMAR_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  ; Shortcuts start in the output path: the Documents of whoever starts them, where the score
  ; sheet's save dialog then opens (not the installation folder, which holds the read-me and is
  ; not the user's to write). The shortcuts are every user's and the installer may run as another
  ; account, so the folder is kept unexpanded and the shell expands it for each user. SetOutPath
  ; takes a name without a root as it is, making no folder (and setting the error flag).
  SetOutPath "%USERPROFILE%\Documents"
  !insertmacro QUELMAR_SHORTCUTS
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Read me.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"
  ClearErrors

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quelmar developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; As the last page would (a silent installation shows none).
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Installer Language" $LANGUAGE
SectionEnd

; Only what the installer put there goes, each file by its name, and the folder when nothing is
; left in it: a result file saved in the folder stays.
Section "Uninstall"
  SetShellVarContext all
  !insertmacro QUELMAR_REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  !insertmacro QUELMAR_REMOVE_SHORTCUTS
  Delete "$SMPROGRAMS\${PRODUCT}\Read me.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
