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
if not "%RC%"=="0" (
    echo rglTorvaR83.dll @ARCH@ was NOT unregistered: regsvr32 exit code %RC% ^(an administrator's prompt is needed^)
    exit /b %RC%
)
echo rglTorvaR83.dll @ARCH@ unregistered
exit /b 0
