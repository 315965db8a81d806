#!/usr/bin/env bash
# Builds the Debian package in the given build folder, then checks it the way a user
# gets it: lintian, apt-get install, each program from /usr/bin, the plug-ins from
# the system folders, the manual page, and apt-get remove --purge leaving no file of
# the package behind. Installing touches the system, so the check runs only as root
# or with password-less sudo (CI); elsewhere it says so and exits 77 (skipped).
#   outils/paquet/verifier.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
construction=${1:-${NIMBRA_BUILD_DIR:-$PWD/build}}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then
        sudo=(sudo -n)
    else
        echo "paquet : vérification sautée (il faut être root ou avoir sudo sans mot de passe)"
        exit 77
    fi
fi
if [ "$(dpkg-query -W -f='${Status}' nimbra 2>/dev/null || true)" = "install ok installed" ]; then
    echo "paquet : vérification sautée (le paquet nimbra est déjà installé sur cette machine)"
    exit 77
fi

cmake --build "$construction" -j"$(nproc 2>/dev/null || echo 2)" --target package nimbra-hote
paquet=$(realpath "$construction"/nimbra_*_amd64.deb)
echo "paquet : $paquet"

echo "== lintian"
lintian --fail-on error "$paquet"

# Every check runs against a scratch home, so a user install in ~/.lv2 or ~/.vst3 cannot
# answer in place of the system one.
maison=$(mktemp -d)
retirer() {
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove --purge -y -qq nimbra >/dev/null 2>&1 || true
    rm -rf "$maison"
}
trap retirer EXIT

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$paquet"
# The package's own file list, read while it is installed (directories excluded).
fichiers=$(dpkg -L nimbra | while read -r f; do [ -d "$f" ] || echo "$f"; done)

echo "== lv2ls"
# Outputs are read whole before grep: "cmd | grep -q" fails under pipefail whenever grep
# stops reading early and the command dies of SIGPIPE.
liste=$(HOME=$maison LV2_PATH=/usr/lib/lv2 lv2ls)
grep -qx "https://nimbra.audio/plugins/nimbra" <<< "$liste"
info=$(HOME=$maison LV2_PATH=/usr/lib/lv2 lv2info "https://nimbra.audio/plugins/nimbra")
grep -q "file:///usr/lib/lv2/Nimbra.lv2/" <<< "$info"
echo "lv2ls : Nimbra depuis /usr/lib/lv2"

echo "== nimbra-hote /usr/lib/vst3/Nimbra.vst3"
HOME=$maison "$construction/outils/hote/nimbra-hote" /usr/lib/vst3/Nimbra.vst3

echo "== nimbra-render --ir"
[ "$(command -v nimbra-render)" = /usr/bin/nimbra-render ]
(cd "$maison" && nimbra-render --ir ri.wav --quiet && test -s ri.wav)
echo "réponse impulsionnelle écrite par /usr/bin/nimbra-render"

echo "== man nimbra-render"
page=$(MANPAGER=cat MANWIDTH=80 man nimbra-render)
grep -q "nimbra-render" <<< "$page"
echo "man nimbra-render s'ouvre"

echo "== apt-get remove --purge"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove --purge -y -qq nimbra
restes=$(for f in $fichiers; do [ -e "$f" ] && echo "$f"; done || true)
if [ -n "$restes" ]; then
    echo "fichiers restés après la désinstallation :" >&2
    echo "$restes" >&2
    exit 1
fi
for d in /usr/lib/lv2/Nimbra.lv2 /usr/lib/vst3/Nimbra.vst3 /usr/share/doc/nimbra; do
    if [ -e "$d" ]; then echo "resté après la désinstallation : $d" >&2; exit 1; fi
done
echo "paquet : installé, utilisé et retiré sans reste"
