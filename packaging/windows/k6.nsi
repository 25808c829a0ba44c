; The K6 installer for Windows. make_installer.sh passes the version, the output file and the
; staging folder, and writes the two generated lists of what is installed (files.nsh) and
; what the uninstaller removes (uninstall.nsh), so that nothing here needs to follow the
; set of DLLs. The uninstaller removes exactly what was installed: the operator's data under
; %APPDATA%\ORVEL stays.
; A 64-bit installer for 64-bit programs (it also runs where only 64-bit Windows programs can).
Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "x64.nsh"
!include "LogicLib.nsh"

!define COMPANY "ORVEL"
!define PRODUCT "K6"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
InstallDirRegKey HKLM "Software\${COMPANY}\${PRODUCT}" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "K6" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  !include "${LISTS}\files.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The companions are started from K6_Server's own folder, so they all stay together.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\K6_Server.lnk" "$INSTDIR\K6_Server.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Spaceguard.lnk" "$INSTDIR\Spaceguard.exe"

  WriteRegStr HKLM "Software\${COMPANY}\${PRODUCT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\K6_Server.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Spaceguard.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only folders left empty go: anything else in them was not ours.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\${COMPANY}\${PRODUCT}"
  DeleteRegKey /ifempty HKLM "Software\${COMPANY}"
SectionEnd
