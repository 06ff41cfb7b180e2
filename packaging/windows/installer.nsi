; The Windows installer for Gostrel and Velmora (makensis, from scripts/package-windows.sh).
;   makensis -DVERSION=x.y.z -DSTAGE=<folder with the built files> -DOUTFILE=<setup.exe> installer.nsi
; Per-machine, one install per machine; /S installs silently (/VST2DIR=<folder> chooses the VST2
; folder there). An install over an earlier one proposes the folders it recorded and removes the
; earlier one first, wherever it lay. The uninstaller removes what was installed and the folders
; the install created, keeps each user's settings unless asked (a question in the wizard,
; /REMOVESETTINGS when silent), and says so when files are in use (retry, or everything stays
; recorded for a later uninstall; exit code 2 when silent).
Unicode true
Target amd64-unicode
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Gostrel and Velmora"
!define VENDOR "Korvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane Gostrel and Velmora"
!define STATE_KEY "Software\Korvane\Gostrel and Velmora"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Korvane\Gostrel"
RequestExecutionLevel admin
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${VENDOR}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"

Var Vst2Folder
Var PreviousInstallFolder
Var Incomplete

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST2 plug-in folder"
!define MUI_PAGE_HEADER_SUBTEXT "Where your host looks for VST2 plug-ins (Velmora.dll)."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Velmora's VST2 plug-in goes into this folder. Choose the folder your host scans for VST2 plug-ins."
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Folder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Creates a folder and records it (in the registry, in creation order) when it did not exist,
; so the uninstaller removes only folders the install made, and only while empty.
!macro MakeFolder FOLDER
    ${IfNot} ${FileExists} "${FOLDER}\*.*"
        CreateDirectory "${FOLDER}"
        WriteRegStr HKLM "${STATE_KEY}" "CreatedFolder$R9" "${FOLDER}"
        IntOp $R9 $R9 + 1
    ${EndIf}
!macroend

Function .onInit
    SetRegView 64
    ; An earlier install: its folders are proposed again, unless /D or /VST2DIR name others.
    ReadRegStr $PreviousInstallFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $PreviousInstallFolder != ""
    ${AndIf} $INSTDIR == "$PROGRAMFILES64\Korvane\Gostrel"
        StrCpy $INSTDIR $PreviousInstallFolder
    ${EndIf}
    ReadRegStr $Vst2Folder HKLM "${STATE_KEY}" "Vst2Folder"
    ${If} $Vst2Folder == ""
        StrCpy $Vst2Folder "$PROGRAMFILES64\VSTPlugins"
    ${EndIf}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/VST2DIR=" $1
    ${IfNot} ${Errors}
        StrCpy $Vst2Folder $1
    ${EndIf}
FunctionEnd

Section "Install"
    SetShellVarContext all
    SetRegView 64

    ; One install per machine: the earlier one is removed first by its own uninstaller, so
    ; nothing of it stays where it lay (another program folder, another VST2 folder) while
    ; hosts go on loading the old copy. Files in use stop the install.
    ${If} $PreviousInstallFolder != ""
    ${AndIf} ${FileExists} "$PreviousInstallFolder\Uninstall.exe"
        DetailPrint "Removing the earlier install from $PreviousInstallFolder"
        ; Which of its folders that install made: only those may go once its uninstaller
        ; (which cannot remove the folder it runs in) is done.
        ${GetParent} "$PreviousInstallFolder" $1
        StrCpy $2 ""
        StrCpy $3 ""
        ReadRegDWORD $R7 HKLM "${STATE_KEY}" "CreatedFolders"
        IntOp $R7 $R7 + 0
        ${DoWhile} $R7 > 0
            IntOp $R7 $R7 - 1
            ReadRegStr $4 HKLM "${STATE_KEY}" "CreatedFolder$R7"
            ${If} $4 == $PreviousInstallFolder
                StrCpy $2 "made"
            ${ElseIf} $4 == $1
                StrCpy $3 "made"
            ${EndIf}
        ${Loop}
        ClearErrors
        ExecWait '"$PreviousInstallFolder\Uninstall.exe" /S _?=$PreviousInstallFolder' $0
        ${If} ${Errors}
        ${OrIf} $0 != 0
            MessageBox MB_ICONSTOP "The earlier install in $PreviousInstallFolder could not be removed: some of its files are in use.$\r$\nClose Gostrel, Velmora and every host that loaded them, then run this installer again." /SD IDOK
            SetErrorLevel 2
            Abort
        ${EndIf}
        ; Run in place, the old uninstaller could not remove itself and its folder.
        Delete "$PreviousInstallFolder\Uninstall.exe"
        ${If} $2 == "made"
            RMDir "$PreviousInstallFolder"
        ${EndIf}
        ${If} $3 == "made"
            RMDir "$1"
        ${EndIf}
    ${EndIf}

    ; Folders created by this install, parents first, for the uninstaller.
    ReadRegDWORD $R9 HKLM "${STATE_KEY}" "CreatedFolders"
    IntOp $R9 $R9 + 0   ; none recorded reads as "": make it 0
    ${GetParent} "$INSTDIR" $R8
    !insertmacro MakeFolder "$R8"
    !insertmacro MakeFolder "$INSTDIR"
    !insertmacro MakeFolder "$COMMONFILES64\VST3"
    !insertmacro MakeFolder "$COMMONFILES64\VST3\Gostrel.vst3"
    !insertmacro MakeFolder "$COMMONFILES64\VST3\Gostrel.vst3\Contents"
    !insertmacro MakeFolder "$COMMONFILES64\VST3\Gostrel.vst3\Contents\x86_64-win"
    !insertmacro MakeFolder "$COMMONFILES64\VST3\Velmora.vst3"
    !insertmacro MakeFolder "$COMMONFILES64\VST3\Velmora.vst3\Contents"
    !insertmacro MakeFolder "$COMMONFILES64\VST3\Velmora.vst3\Contents\x86_64-win"
    !insertmacro MakeFolder "$Vst2Folder"
    !insertmacro MakeFolder "$COMMONFILES64\CLAP"
    WriteRegDWORD HKLM "${STATE_KEY}" "CreatedFolders" $R9

    SetOutPath "$INSTDIR"
    File "${STAGE}\Gostrel.exe"
    File "${STAGE}\Velmora.exe"
    File "${STAGE}\gostrel-render.exe"
    File "${STAGE}\velmora-render.exe"

    SetOutPath "$COMMONFILES64\VST3\Gostrel.vst3\Contents\x86_64-win"
    File "${STAGE}\Gostrel.vst3\Contents\x86_64-win\Gostrel.vst3"
    SetOutPath "$COMMONFILES64\VST3\Velmora.vst3\Contents\x86_64-win"
    File "${STAGE}\Velmora.vst3\Contents\x86_64-win\Velmora.vst3"
    SetOutPath "$Vst2Folder"
    File "${STAGE}\Velmora.dll"
    SetOutPath "$COMMONFILES64\CLAP"
    File "${STAGE}\CLAP\Gostrel.clap"
    File "${STAGE}\CLAP\Velmora.clap"

    CreateShortcut "$SMPROGRAMS\Gostrel.lnk" "$INSTDIR\Gostrel.exe"
    CreateShortcut "$SMPROGRAMS\Velmora.lnk" "$INSTDIR\Velmora.exe"

    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${STATE_KEY}" "Vst2Folder" "$Vst2Folder"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Gostrel.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; Deletes the file on the stack; a file in use (a running program, a plug-in loaded by a host)
; is reported with a retry, and when it stays the uninstall is marked incomplete.
Function un.RemoveFile
    Exch $R0
    retry:
    Delete "$R0"
    IfFileExists "$R0" 0 done
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0 is in use and cannot be removed.$\r$\nClose Gostrel, Velmora and every host that loaded them, then choose Retry." /SD IDCANCEL IDRETRY retry
    DetailPrint "In use, left in place: $R0"
    StrCpy $Incomplete "yes"
    done:
    Pop $R0
FunctionEnd

!macro RemoveFile FILE
    Push "${FILE}"
    Call un.RemoveFile
!macroend

Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    ReadRegStr $0 HKLM "${STATE_KEY}" "Vst2Folder"

    StrCpy $Incomplete ""
    !insertmacro RemoveFile "$INSTDIR\Gostrel.exe"
    !insertmacro RemoveFile "$INSTDIR\Velmora.exe"
    !insertmacro RemoveFile "$INSTDIR\gostrel-render.exe"
    !insertmacro RemoveFile "$INSTDIR\velmora-render.exe"
    !insertmacro RemoveFile "$COMMONFILES64\VST3\Gostrel.vst3\Contents\x86_64-win\Gostrel.vst3"
    !insertmacro RemoveFile "$COMMONFILES64\VST3\Velmora.vst3\Contents\x86_64-win\Velmora.vst3"
    !insertmacro RemoveFile "$COMMONFILES64\CLAP\Gostrel.clap"
    !insertmacro RemoveFile "$COMMONFILES64\CLAP\Velmora.clap"
    ${If} $0 != ""
        !insertmacro RemoveFile "$0\Velmora.dll"
    ${EndIf}
    Delete "$SMPROGRAMS\Gostrel.lnk"
    Delete "$SMPROGRAMS\Velmora.lnk"

    ; Files in use stay, and so do the uninstaller and the record (installed programs still
    ; list the products), so that a later uninstall removes the rest.
    ${If} $Incomplete == "yes"
        MessageBox MB_ICONEXCLAMATION "Some files were in use and stay in place (see the details). ${PRODUCT} stays in the list of installed programs: close what uses them and uninstall again." /SD IDOK
        SetErrorLevel 2
        Return
    ${EndIf}

    Delete "$INSTDIR\Uninstall.exe"

    ; The folders the install created, deepest first, each only while empty.
    ReadRegDWORD $R9 HKLM "${STATE_KEY}" "CreatedFolders"
    ${DoWhile} $R9 > 0
        IntOp $R9 $R9 - 1
        ReadRegStr $3 HKLM "${STATE_KEY}" "CreatedFolder$R9"
        ${If} $3 != ""
            RMDir "$3"
        ${EndIf}
    ${Loop}

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${STATE_KEY}"
    DeleteRegKey /ifempty HKLM "Software\Korvane"

    ; Each user's settings stay unless asked.
    SetShellVarContext current
    ${GetParameters} $6
    ClearErrors
    ${GetOptions} $6 "/REMOVESETTINGS" $7
    ${IfNot} ${Errors}
        StrCpy $8 "yes"
    ${ElseIfNot} ${Silent}
        MessageBox MB_YESNO "Also remove your Gostrel and Velmora settings?" /SD IDNO IDNO keep
        StrCpy $8 "yes"
        keep:
    ${EndIf}
    ${If} $8 == "yes"
        Delete "$APPDATA\Gostrel\Gostrel.settings"
        Delete "$APPDATA\Gostrel\Gostrel.settings.damaged*"
        Delete "$APPDATA\Gostrel\Gostrel.settings.new"
        RMDir "$APPDATA\Gostrel"
        Delete "$APPDATA\Velmora\Velmora.settings"
        Delete "$APPDATA\Velmora\Velmora.settings.damaged*"
        Delete "$APPDATA\Velmora\Velmora.settings.new"
        RMDir "$APPDATA\Velmora"
    ${EndIf}
SectionEnd
