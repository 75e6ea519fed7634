#!/usr/bin/env bash
# The shipped Windows programs as Windows sees them, read with objdump and wrestool:
#   tests/tst_windows_exe.sh FOLDER [SETUP]
# FOLDER is the folder tools/windows.sh ships (tavrena.exe, tavrena-sim.exe), SETUP its
# installer. Each program imports only DLLs that come with Windows (none of MinGW's or Qt's:
# they are built in), is 64-bit and stripped; the board is a windowed program (no console
# window opens with it) with its icon, version record and manifest, the simulator a console
# program. The installer is 64-bit and windowed and carries the version too. Prints every
# fault found, then fails if there was one.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folder="${1:?usage: tests/tst_windows_exe.sh FOLDER [SETUP]}"
setup="${2:-}"
faults=0
fail() {
  echo "FAIL: $*" >&2
  faults=$((faults + 1))
}
objdump=x86_64-w64-mingw32-objdump
for tool in "$objdump" wrestool iconv; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/windows.sh installs it)" >&2; exit 1; }
done
version="$(sed -n 's/^project(tavrena VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"

# DLLs in every Windows 10 and 11 (System32), in lower case; the api-ms-win-* names are
# Windows' own API sets, which its loader maps to its DLLs.
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll
  comdlg32.dll comctl32.dll imm32.dll winmm.dll ws2_32.dll uxtheme.dll dwmapi.dll version.dll
  netapi32.dll userenv.dll mpr.dll shlwapi.dll wtsapi32.dll setupapi.dll iphlpapi.dll
  crypt32.dll bcrypt.dll secur32.dll dnsapi.dll authz.dll d3d9.dll d3d11.dll d3d12.dll
  dxgi.dll dcomp.dll dwrite.dll winhttp.dll shcore.dll msvcrt.dll ucrtbase.dll winspool.drv
  ntdll.dll rpcrt4.dll cfgmgr32.dll api-ms-win-core-synch-l1-2-0.dll
  api-ms-win-core-winrt-l1-1-0.dll api-ms-win-core-winrt-string-l1-1-0.dll "
allowed=" $(xargs <<<"$allowed") " # one space between names, and at both ends

# $1 the file, $2 the subsystem objdump names ("Windows GUI" or "Windows CUI").
check_pe() {
  local file="$1" want="$2" name dump dll
  name="$(basename "$file")"
  if [ ! -f "$file" ]; then
    fail "$name is not there ($file)"
    return
  fi
  if ! dump="$("$objdump" -p "$file" 2>&1)"; then
    fail "$name: objdump cannot read it: $dump"
    return
  fi
  grep -q 'file format pei-x86-64' <<<"$dump" || fail "$name is not a 64-bit Windows program"
  grep -Eq "^Subsystem[[:space:]]+0000000[23][[:space:]]+\($want\)" <<<"$dump" ||
    fail "$name is not a $want program: $(grep '^Subsystem' <<<"$dump")"
  local dlls
  dlls="$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")"
  [ -n "$dlls" ] || fail "$name imports no DLL at all (objdump shows no import table)"
  echo "$name imports: ${dlls//$'\n'/ }"
  for dll in $dlls; do
    [[ "$allowed" == *" ${dll,,} "* ]] ||
      fail "$name imports $dll, which does not come with Windows (link it statically, or add it to the list here if Windows has it)"
  done
}

# $1 the file; the text of its version record (UTF-16 in the file) in UTF-8.
version_record() {
  wrestool -x --raw --type=16 "$1" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' ' '
}

# The board: windowed, with its icon, version record and manifest.
board="$folder/tavrena.exe"
check_pe "$board" "Windows GUI"
if [ -f "$board" ]; then
  ! "$objdump" -h "$board" | grep -q '\.debug_' || fail "tavrena.exe is not stripped"
  resources="$(wrestool -l "$board" 2>&1)"
  grep -q -- '--type=14' <<<"$resources" || fail "tavrena.exe has no icon (group icon resource)"
  grep -q -- '--type=16' <<<"$resources" || fail "tavrena.exe has no version record"
  grep -q -- '--type=24' <<<"$resources" || fail "tavrena.exe has no manifest"
  record="$(version_record "$board")"
  for key in FileVersion ProductVersion; do
    grep -Eq "$key +$version\.0( |$)" <<<"$record" ||
      fail "tavrena.exe's version record has no $key $version.0: $record"
  done
  grep -Eq 'ProductName +Tavrena ' <<<"$record" || fail "tavrena.exe's version record has no ProductName Tavrena"
  manifest="$(wrestool -x --raw --type=24 "$board" 2>/dev/null)"
  grep -q "name=\"cz.tavrena.Tavrena\" version=\"$version.0\"" <<<"$manifest" ||
    fail "tavrena.exe's manifest does not name version $version.0 (resources/windows/tavrena.manifest)"
  grep -q 'requestedExecutionLevel level="highestAvailable"' <<<"$manifest" ||
    fail "tavrena.exe's manifest does not ask for the account's highest rights"
  grep -q 'PerMonitorV2' <<<"$manifest" || fail "tavrena.exe's manifest is not per-monitor DPI aware"
fi

# The simulator: a console program, so that its output shows and Ctrl+C stops it.
check_pe "$folder/tavrena-sim.exe" "Windows CUI"
! "$objdump" -h "$folder/tavrena-sim.exe" 2>/dev/null | grep -q '\.debug_' || fail "tavrena-sim.exe is not stripped"

if [ -n "$setup" ]; then
  check_pe "$setup" "Windows GUI"
  record="$(version_record "$setup")"
  grep -Eq "ProductVersion +$version( |$)" <<<"$record" ||
    fail "$(basename "$setup")'s version record has no ProductVersion $version: $record"
  [ "$(basename "$setup")" = "Tavrena-$version-setup.exe" ] ||
    fail "the installer is named $(basename "$setup"), not Tavrena-$version-setup.exe"
fi

if ((faults)); then
  echo "$faults fault(s) in the Windows programs in $folder" >&2
  exit 1
fi
echo "The Windows programs in $folder: all checks passed"
