@echo off
rem Registers rglTorvaR83.dll (@ARCH@) from this folder with the regsvr32 of
rem its architecture. Run it from an administrator's command prompt.
rem Exit code 0 when registered; otherwise regsvr32's code, or 1.
setlocal
set "DLL=%~dp0rglTorvaR83.dll"
if not exist "%DLL%" (
    echo rglTorvaR83.dll is not in %~dp0
    exit /b 1
)
@REGSVR32@
"%REGSVR32%" /s "%DLL%"
set "RC=%ERRORLEVEL%"
if not "%RC%"=="0" (
    echo rglTorvaR83.dll @ARCH@ was NOT registered: regsvr32 exit code %RC% ^(an administrator's prompt is needed^)
    exit /b %RC%
)
echo rglTorvaR83.dll @ARCH@ registered: rglTorvaR83.Regola
exit /b 0
