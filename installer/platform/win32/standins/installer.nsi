; The stand-in inner installer, an NSIS 3 installer that keeps the contract the setup program relies on and
; nothing more:
;   Command line: exactly "/S" or "/S /NODESKTOP"; it never shows a window.
;   Folder: the one recorded by an earlier run (default value of HKLM\Software\Quillmark\Quillmark, 64-bit view),
;   else "Quillmark" in the 64-bit Program Files folder. It installs quillmark.exe (the stand-in product) and
;   uninstall.exe, writes the uninstall entry and the recorded folder in the 64-bit view, and puts Quillmark.lnk
;   into the all-users Start menu and, unless /NODESKTOP (which deletes an earlier one), onto the all-users desktop.
;   Exit codes: 0 installed; 2 the product's files are in use (quillmark.exe cannot be written, as while it runs);
;   every other failure has a code of its own below, never 2, which is also NSIS's own code for an abort.
;   makensis -DARCH=x86|amd64 -DVERSION=x.y.z -DFILE_VERSION=x.y.z.0 -DPRODUCT=<quillmark.exe> \
;            -DOUTFILE=<installer.exe> installer.nsi
; ARCH x86 makes the 32-bit installer the product's own is (the build's choice wherever Wine's 32-bit side starts);
; amd64 a 64-bit one, for machines that cannot run 32-bit programs (Wine's 32-bit side needs a kernel that runs them).
; For the tests only: QUILLMARK_TEST_INSTALLER_DELAY_MS, when set, is waited before anything else, so that a run
; can be watched while it lasts; unset, nothing is waited.

Unicode true

!macro REQUIRE_DEFINE name
    !ifndef ${name}
        !error "makensis needs -D${name}"
    !endif
!macroend
!insertmacro REQUIRE_DEFINE ARCH
!insertmacro REQUIRE_DEFINE VERSION
!insertmacro REQUIRE_DEFINE FILE_VERSION
!insertmacro REQUIRE_DEFINE PRODUCT
!insertmacro REQUIRE_DEFINE OUTFILE

!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmark"
!define RECORDED_FOLDER_KEY "Software\Quillmark\Quillmark"
!define SHORTCUT "Quillmark.lnk"

!define EXIT_IN_USE 2
!define EXIT_COMMAND_LINE 3
!define EXIT_FOLDER 4
!define EXIT_PRODUCT_FILE 5
!define EXIT_UNINSTALLER 6
!define EXIT_REGISTRY 7
!define EXIT_SHORTCUT 8

Target ${ARCH}-unicode
Name "Quillmark"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SilentInstall silent
SilentUnInstall silent
SetCompressor /SOLID lzma
; No file times in the installer's data: the same inputs give the same bytes wherever they were built.
SetDateSave off
; A file that cannot be written is skipped with the error flag set, never answered by NSIS's own prompt or abort.
SetOverwrite try
AllowSkipFiles on

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Quillmark"
VIAddVersionKey /LANG=0 "CompanyName" "Quillmark"
VIAddVersionKey /LANG=0 "FileDescription" "Quillmark installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Quillmark"

Var desktop_shortcut

!macro END_WITH code
    SetErrorLevel ${code}
    Quit
!macroend
!define END_WITH "!insertmacro END_WITH"

; Ends with EXIT_IN_USE when quillmark.exe is in the folder and cannot be opened for writing.
!macro STOP_WHEN_IN_USE
    ${If} ${FileExists} "$INSTDIR\quillmark.exe"
        ClearErrors
        FileOpen $0 "$INSTDIR\quillmark.exe" a
        ${If} ${Errors}
            ${END_WITH} ${EXIT_IN_USE}
        ${EndIf}
        FileClose $0
    ${EndIf}
!macroend

!macro WAIT_FOR_TESTS
    ReadEnvStr $0 QUILLMARK_TEST_INSTALLER_DELAY_MS
    ${If} $0 != ""
        Sleep $0
    ${EndIf}
!macroend

Function .onInit
    !insertmacro WAIT_FOR_TESTS
    ; NSIS takes a trailing "/D=<folder>" off the command line into $INSTDIR, which is otherwise empty here.
    ${If} $INSTDIR != ""
        ${END_WITH} ${EXIT_COMMAND_LINE}
    ${EndIf}
    ${GetParameters} $0
    ${If} $0 S== "/S"
        StrCpy $desktop_shortcut 1
    ${ElseIf} $0 S== "/S /NODESKTOP"
        StrCpy $desktop_shortcut 0
    ${Else}
        ${END_WITH} ${EXIT_COMMAND_LINE}
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
    ReadRegStr $INSTDIR HKLM "${RECORDED_FOLDER_KEY}" ""
    ${If} $INSTDIR == ""
        StrCpy $INSTDIR "$PROGRAMFILES64\Quillmark"
    ${EndIf}
FunctionEnd

Section "Quillmark"
    !insertmacro STOP_WHEN_IN_USE

    ClearErrors
    CreateDirectory "$INSTDIR"
    SetOutPath "$INSTDIR"
    ${If} ${Errors}
        ${END_WITH} ${EXIT_FOLDER}
    ${EndIf}

    ClearErrors
    File "/oname=quillmark.exe" "${PRODUCT}"
    ${If} ${Errors}
        ${END_WITH} ${EXIT_PRODUCT_FILE}
    ${EndIf}
    ClearErrors
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
        ${END_WITH} ${EXIT_UNINSTALLER}
    ${EndIf}

    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    ClearErrors
    WriteRegStr HKLM "${RECORDED_FOLDER_KEY}" "" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillmark"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quillmark"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" '"$INSTDIR"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\quillmark.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "MainBinaryName" "quillmark.exe"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
    ${If} ${Errors}
        ${END_WITH} ${EXIT_REGISTRY}
    ${EndIf}

    ClearErrors
    CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\quillmark.exe"
    ${If} $desktop_shortcut == 1
        CreateShortCut "$DESKTOP\${SHORTCUT}" "$INSTDIR\quillmark.exe"
    ${Else}
        Delete "$DESKTOP\${SHORTCUT}"
    ${EndIf}
    ${If} ${Errors}
    ${OrIfNot} ${FileExists} "$SMPROGRAMS\${SHORTCUT}"
        ${END_WITH} ${EXIT_SHORTCUT}
    ${EndIf}
    ${If} $desktop_shortcut == 1
    ${AndIfNot} ${FileExists} "$DESKTOP\${SHORTCUT}"
        ${END_WITH} ${EXIT_SHORTCUT}
    ${EndIf}
    ${If} $desktop_shortcut == 0
    ${AndIf} ${FileExists} "$DESKTOP\${SHORTCUT}"
        ${END_WITH} ${EXIT_SHORTCUT}
    ${EndIf}
SectionEnd

; The uninstaller removes what the install made: the shortcuts, both files, the folder when nothing else is left
; in it, the uninstall entry and the recorded folder. While the product runs it changes nothing and ends with 2.
Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section "Uninstall"
    !insertmacro STOP_WHEN_IN_USE
    Delete "$SMPROGRAMS\${SHORTCUT}"
    Delete "$DESKTOP\${SHORTCUT}"
    Delete "$INSTDIR\quillmark.exe"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${RECORDED_FOLDER_KEY}"
    DeleteRegKey /ifempty HKLM "Software\Quillmark"
SectionEnd
