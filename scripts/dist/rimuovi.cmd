@echo off
rem Unregisters rglTorvaR83.dll (@ARCH@) of this folder with the regsvr32 of
rem its architecture. Run it from an administrator's command prompt.
rem Exit code 0 when unregistered; otherwise regsvr32's code, or 1.
setlocal
set "DLL=%~dp0rglTorvaR83.dll"
if not exist "%DLL%" (
    echo rglTorvaR83.dll is not in %~dp0
    exit /b 1
)
@REGSVR32@
"%REGSVR32%" /u /s "%DLL%"
set "RC=%ERRORLEVEL%"
if "%RC%"=="0" goto done
rem One message per regsvr32 exit code: what went wrong, and what to do.
set "WHY=regsvr32 exit code %RC%"
if "%RC%"=="3" set "WHY=Windows could not load it (regsvr32 exit code 3): use the archive of the host program's architecture, and check the file against SHA256SUMS"
if "%RC%"=="4" set "WHY=it has no DllUnregisterServer (regsvr32 exit code 4): it is not the rglTorvaR83.dll of this release"
if "%RC%"=="5" set "WHY=its DllUnregisterServer failed (regsvr32 exit code 5): run rimuovi.cmd from an administrator's command prompt"
echo rglTorvaR83.dll @ARCH@ was NOT unregistered: %WHY%
exit /b %RC%
:done
echo rglTorvaR83.dll @ARCH@ unregistered
exit /b 0
