#!/usr/bin/env bash
# Checks the release's Authenticode signatures (scripts/dist/sign.sh, as
# scripts/dist.sh uses it) with a throwaway test CA made here: a
# code-signing certificate from it, and another from no CA, each a PKCS#12
# protected by a random password.
#   - make dist with the test certificate: the DLL and regola-host.exe of
#     both archives verify against the test CA, their sums are the signed
#     files' and the archives pass tests/dist/check-dist.sh; every .msi of
#     the release verifies too, and so does a small installer made here;
#   - a signed file with one byte changed, and a file signed by the other
#     certificate, fail verification;
#   - the password appears nowhere: not in what make dist said, not in the
#     release (unpacked too), not on osslsigncode's command lines or in its
#     environment; nothing is left in the temporary folder;
#   - wrong or unsafe settings, or a file that cannot be signed, stop
#     signing, naming the file and not the password, leaving the file as it
#     was and no archive of a failed make dist; without a certificate the
#     release is unsigned, says so in one line and holds the built files.
#
# Usage: tests/dist/check-signatures.sh [BUILD_WIN64 [BUILD_WIN32]]   (default build/win64 build/win32)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build64=${1:-$root/build/win64}
build32=${2:-$root/build/win32}
dist_sh=$root/scripts/dist.sh
sign_sh=$root/scripts/dist/sign.sh
failures=0
ok() { echo "  ok    $*"; }
bad() {
    echo "  FAIL  $*"
    failures=$((failures + 1))
}
# What the caller's environment says about signing must not steer the check.
unset RGL_SIGN_PKCS12 RGL_SIGN_PASSWORD_FILE RGL_SIGN_PASSWORD RGL_SIGN_TIMESTAMP_URL
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== Authenticode signatures ($(osslsigncode --version 2>&1 | sed -n "1s/,.*//p"))"

# The test PKI. Passwords go to openssl through files, never as arguments.
pki=$tmp/pki
mkdir -m 700 "$pki"
password=$(openssl rand -hex 24)
wrong_password=$(openssl rand -hex 24)
(umask 077 && printf '%s\n' "$password" >"$pki/password" && printf '%s\n' "$wrong_password" >"$pki/wrong" && : >"$pki/empty")
cp "$pki/password" "$pki/password-open"
chmod 644 "$pki/password-open"
quiet() { "$@" >"$tmp/openssl.log" 2>&1 || { cat "$tmp/openssl.log" >&2; exit 2; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=rglTorvaR83 test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$pki/ca.key" -out "$pki/ca.pem"
printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning \
    >"$pki/codesigning.ext"
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=rglTorvaR83 test signer" -keyout "$pki/signer.key" \
    -out "$pki/signer.csr"
quiet openssl x509 -req -days 2 -in "$pki/signer.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
    -extfile "$pki/codesigning.ext" -out "$pki/signer.pem"
# The same subject, issued by no one the test CA knows.
quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=rglTorvaR83 test signer" \
    -addext basicConstraints=CA:FALSE -addext extendedKeyUsage=codeSigning \
    -keyout "$pki/stranger.key" -out "$pki/stranger.pem"
quiet openssl pkcs12 -export -inkey "$pki/signer.key" -in "$pki/signer.pem" -certfile "$pki/ca.pem" \
    -passout "file:$pki/password" -out "$pki/signer.p12"
quiet openssl pkcs12 -export -inkey "$pki/stranger.key" -in "$pki/stranger.pem" \
    -passout "file:$pki/password" -out "$pki/stranger.p12"
rm -f "$pki"/*.key

# osslsigncode through a shim that records each command line and environment.
shim=$tmp/shim
mkdir "$shim"
printf '#!/bin/sh\n{ printf "%%s\\n" "$*"; env; } >>%q\nexec %q "$@"\n' "$tmp/osslsigncode.log" \
    "$(command -v osslsigncode)" >"$shim/osslsigncode"
chmod +x "$shim/osslsigncode"
signing=(RGL_SIGN_PKCS12="$pki/signer.p12" RGL_SIGN_PASSWORD_FILE="$pki/password" PATH="$shim:$PATH")

# make dist with the test certificate, its temporary files in a folder of their own.
out=$tmp/release
mkdir "$tmp/scratch"
if env "${signing[@]}" TMPDIR="$tmp/scratch" "$dist_sh" "$build64" "$build32" "$out" >"$tmp/dist.log" 2>&1; then
    ok "dist with the test certificate"
else
    bad "dist with the test certificate failed:"
    sed 's/^/        /' "$tmp/dist.log"
fi
[ -z "$(ls -A "$tmp/scratch")" ] && ok "dist left nothing in its temporary folder" ||
    bad "dist left in its temporary folder: $(ls -A "$tmp/scratch" | xargs)"
if tests_out=$("$root/tests/dist/check-dist.sh" "$out" 2>&1); then
    ok "the signed release passes check-dist.sh"
else
    bad "the signed release fails check-dist.sh:"
    grep FAIL <<<"$tests_out" | sed 's/^/    /'
fi

# Verification: FILE must verify (ok) or not (fail) against the test CA.
verifications=()
unpacked=$tmp/unpacked
for zip in "$out"/rglTorvaR83-*-x64.zip "$out"/rglTorvaR83-*-x86.zip; do
    [ -f "$zip" ] || { bad "no archive ${zip##*/}"; continue; }
    unzip -q "$zip" -d "$unpacked"
    folder=$unpacked/$(basename "$zip" .zip)
    (cd "$folder" && sha256sum --quiet -c SHA256SUMS 2>&1) && ok "${zip##*/}: SHA256SUMS are the signed files'" ||
        bad "${zip##*/}: SHA256SUMS do not match the files"
    verifications+=("ok $folder/rglTorvaR83.dll" "ok $folder/regola-host.exe")
done
msis=("$out"/*.msi)
if [ -e "${msis[0]}" ]; then
    for msi in "${msis[@]}"; do verifications+=("ok $msi"); done
else
    echo "  note  no .msi in the release yet: only the installer made here is checked"
fi

# A small installer, signed as the release's will be.
mkdir "$tmp/msi"
echo "prova" >"$tmp/msi/leggimi.txt"
cat >"$tmp/msi/prova.wxs" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="rglTorvaR83 prova" Manufacturer="rglTorvaR83" Version="1.0.0" Language="1033"
           UpgradeCode="6F5A0A55-4A3B-4F0E-9D1A-3D9B2C1E0A11">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="prova.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="rglTorvaR83">
          <Component Id="Leggimi" Guid="0B6B7C9E-6A55-4B7E-8A8E-1F2F3A4B5C6D">
            <File Id="leggimi" Source="leggimi.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Tutto" Level="1"><ComponentRef Id="Leggimi"/></Feature>
  </Product>
</Wix>
EOF
(cd "$tmp/msi" && wixl -o prova.msi prova.wxs)
if env "${signing[@]}" "$sign_sh" "$tmp/msi/prova.msi" >"$tmp/msi/sign.log" 2>&1; then
    verifications+=("ok $tmp/msi/prova.msi")
else
    bad "the installer made here was not signed: $(cat "$tmp/msi/sign.log")"
fi

# Changed after signing: one byte in the middle, in the signed content.
flip_at() { # file offset
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
flip_middle() { flip_at "$1" $(($(stat -c %s "$1") / 2)); } # file
# An installer's middle byte may fall in the free space of its compound
# file, which no signature covers (where depends on the product code, new
# at each build): its change is made in the string pool, which every
# installer's tables use and the signature covers.
flip_in_strings() { # file
    local at
    at=$(grep -obUaF rglTorvaR83 "$1" | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || { bad "no table strings found to change in ${1#"$tmp"/}"; return; }
    flip_at "$1" $((at + 3))
}
mkdir "$tmp/changed" "$tmp/stranger"
for v in "${verifications[@]}"; do
    f=${v#ok }
    copy=$tmp/changed/$(basename "$(dirname "$f")")-${f##*/}
    cp "$f" "$copy"
    case $f in
    *.msi) flip_in_strings "$copy" ;;
    *) flip_middle "$copy" ;;
    esac
    verifications+=("fail $copy")
done
# Signed by a certificate that is not the test CA's.
for f in "$build64/src/win/rglTorvaR83.dll" "$build32/apps/regola-host/regola-host.exe" "$tmp/msi/prova.msi"; do
    copy=$tmp/stranger/${f##*/}
    cp "$f" "$copy"
    env "${signing[@]}" RGL_SIGN_PKCS12="$pki/stranger.p12" "$sign_sh" "$copy" >/dev/null 2>&1 ||
        bad "not signed with the other certificate: $copy"
    verifications+=("fail $copy")
done
for v in "${verifications[@]}"; do
    expected=${v%% *} f=${v#* }
    label=${f#"$tmp"/}
    if osslsigncode verify -CAfile "$pki/ca.pem" -in "$f" >"$tmp/verify.log" 2>&1; then got=ok; else got=fail; fi
    if [ "$got" = "$expected" ]; then
        [ "$got" = ok ] && ok "verifies: $label" || ok "fails verification: $label"
    else
        bad "$label: verification gave $got, expected $expected:"
        tail -n 5 "$tmp/verify.log" | sed 's/^/        /'
    fi
done

# The password nowhere: what dist said, the release and its unpacked files,
# osslsigncode's command lines and environments.
for where in "$tmp/dist.log" "$out" "$unpacked" "$tmp/osslsigncode.log"; do
    if grep -r -q -F -- "$password" "$where"; then
        bad "the password is in ${where#"$tmp"/}"
    else
        ok "the password is not in ${where#"$tmp"/}"
    fi
done
[ "$(grep -c -- '-readpass' "$tmp/osslsigncode.log")" -ge 4 ] && ok "osslsigncode read the password from its file" ||
    bad "osslsigncode was not given -readpass"

# A 32-bit build whose DLL is cut short: signing fails once the x64 archive
# is made, which must not stay behind.
cut32=$tmp/cut-win32
mkdir -p "$cut32/src/win" "$cut32/src/generated" "$cut32/apps/regola-host"
cp "$build32/src/generated/rgl_version_text.h" "$build32/src/generated/rgl_version.sh" "$cut32/src/generated/"
cp "$build32/src/win/rglTorvaR83.tlb" "$build32/src/win/rglTorvaR83-registry.wxs" "$cut32/src/win/"
cp "$build32/apps/regola-host/regola-host.exe" "$cut32/apps/regola-host/"
head -c 100 "$build32/src/win/rglTorvaR83.dll" >"$cut32/src/win/rglTorvaR83.dll"

# Refusals: LABEL | COMMAND (dist; dist-cut, with the 32-bit build above;
# sign) | what its messages must hold (an extended regular expression over
# the messages joined into one line) | settings. Each runs on a copy of the
# DLL, or into an empty release folder, and must fail, naming what it must,
# without the passwords, leaving the DLL as it was, the release folder
# empty and no folder of its own behind.
refusals() {
    local label command pattern settings case status said win32
    while IFS='|' read -r label command pattern settings; do
        read -r -a settings <<<"$settings"
        case=$tmp/case
        rm -rf "$case"
        mkdir -p "$case/release"
        cp "$build64/src/win/rglTorvaR83.dll" "$case/"
        status=0
        if [ "$command" = dist ] || [ "$command" = dist-cut ]; then
            [ "$command" = dist ] && win32=$build32 || win32=$cut32
            env "${settings[@]}" "$dist_sh" "$build64" "$win32" "$case/release" >"$tmp/case.log" 2>&1 || status=$?
        else
            env "${settings[@]}" "$sign_sh" "$case/rglTorvaR83.dll" >"$tmp/case.log" 2>&1 || status=$?
        fi
        said=$(tr '\n' ' ' <"$tmp/case.log")
        if [ "$status" -eq 0 ]; then
            bad "$label: $command succeeded"
        elif ! grep -q -E -- "$pattern" <<<"$said"; then
            bad "$label: $command said: $said"
        elif grep -q -F -e "$password" -e "$wrong_password" <<<"$said"; then
            bad "$label: a password is in what $command said"
        elif ! cmp -s "$case/rglTorvaR83.dll" "$build64/src/win/rglTorvaR83.dll" ||
            [ "$(ls -A "$case" | xargs)" != "release rglTorvaR83.dll" ] || [ -n "$(ls -A "$case/release")" ]; then
            bad "$label: $command left $(cd "$case" && find . -mindepth 1 | xargs)"
        else
            ok "$label: $(grep -o -E -- "$pattern" <<<"$said" | head -n 1)"
        fi
    done
}
p12=$pki/signer.p12
refusals <<EOF
wrong password|dist|rglTorvaR83-[^ ]*-x64/rglTorvaR83.dll: not signed: .*Wrong password|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD_FILE=$pki/wrong
x86 DLL cut short|dist-cut|rglTorvaR83-[^ ]*-x86/rglTorvaR83.dll: not signed|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD_FILE=$pki/password
no certificate file|dist|RGL_SIGN_PKCS12: $tmp/none.p12 is not a readable file|RGL_SIGN_PKCS12=$tmp/none.p12 RGL_SIGN_PASSWORD_FILE=$pki/password
no password file named|sign|RGL_SIGN_PASSWORD_FILE names no file|RGL_SIGN_PKCS12=$p12
no password file|sign|RGL_SIGN_PASSWORD_FILE: $tmp/none is not a readable regular file|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD_FILE=$tmp/none
password file others can read|sign|can be read by other users|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD_FILE=$pki/password-open
password in the environment|sign|RGL_SIGN_PASSWORD is not read|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD=$password
empty password file|sign|rglTorvaR83.dll: not signed: .*password|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD_FILE=$pki/empty
time-stamp server out of reach|sign|rglTorvaR83.dll: not signed: .*timestamping failed|RGL_SIGN_PKCS12=$p12 RGL_SIGN_PASSWORD_FILE=$pki/password RGL_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
EOF

# Without a certificate: unsigned, one line that says so, the built files.
plain=$tmp/plain
if "$dist_sh" "$build64" "$build32" "$plain" >/dev/null 2>"$tmp/plain.log"; then
    [ "$(wc -l <"$tmp/plain.log")" -eq 1 ] && grep -q 'not signed' "$tmp/plain.log" &&
        ok "unsigned dist says so in one line: $(cat "$tmp/plain.log")" ||
        bad "unsigned dist said: $(cat "$tmp/plain.log")"
    unzip -q "$plain/$(basename "$(ls "$plain"/rglTorvaR83-*-x64.zip)")" -d "$tmp/plain-x64"
    unpacked_plain=$(ls -d "$tmp"/plain-x64/rglTorvaR83-*-x64)
    cmp -s "$unpacked_plain/rglTorvaR83.dll" "$build64/src/win/rglTorvaR83.dll" &&
        cmp -s "$unpacked_plain/regola-host.exe" "$build64/apps/regola-host/regola-host.exe" &&
        ok "unsigned dist holds the built DLL and regola-host.exe" || bad "unsigned dist changed the built files"
else
    bad "unsigned dist failed: $(cat "$tmp/plain.log")"
fi

echo
if [ "$failures" -eq 0 ]; then
    echo "signature checks passed."
else
    echo "signature checks: $failures failed."
    exit 1
fi
