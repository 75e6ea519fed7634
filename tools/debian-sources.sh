#!/usr/bin/env bash
# Prints the machine's Debian archives as apt knows them, as one-line apt sources of TYPE
# ("deb", "deb-src") with the OPTIONs given (such as arch=arm64), signed by Debian's keyring
# where the machine has it:
#   tools/debian-sources.sh TYPE [OPTION...]   "TYPE [OPTION... signed-by=…] URI SUITE COMPONENT"
# Only what apt's lists say comes from Debian (origin "Debian"), whatever the files in
# /etc/apt name (one-line or deb822, with or without [arch=...]), so a third-party source,
# a source of another architecture's only or a disabled one never gets in. The mirror is
# the machine's own. Runs `apt-get update` first when apt has no lists yet.
# Exits 1, saying so, when apt knows no Debian archive.
set -euo pipefail
type="${1:?usage: tools/debian-sources.sh TYPE [OPTION...]}"
shift
options=("$@")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] && options+=("signed-by=$keyring")
prefix="$type"
((${#options[@]} == 0)) || prefix="$type [${options[*]}]"

policy() { LC_ALL=C apt-cache policy 2>/dev/null; }
if ! policy | grep -q 'o=Debian,'; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >&2 || true
fi

# " 500 http://deb.debian.org/debian bookworm/main amd64 Packages" followed by
# "     release v=12,o=Debian,a=oldstable,n=bookworm,l=Debian,c=main,b=amd64".
policy | awk -v prefix="$prefix" '
  $1 ~ /^[0-9]+$/ && $2 ~ /:\/\// && $3 ~ /\// { uri = $2; split($3, sc, "/"); next }
  $1 == "release" && uri != "" {
    if ($2 ~ /(^|,)o=Debian(,|$)/) print prefix, uri, sc[1], sc[2]
    uri = ""
  }' | sort -u | grep . || {
  echo "debian-sources: apt knows no Debian archive (apt-cache policy names none)" >&2
  exit 1
}
