#!/usr/bin/env bash
# Runs the project's own commands in a fresh Debian root, as a new user of that release
# would: debootstrap (from this machine's own mirror) into the build folder, a clean
# checkout of HEAD copied in, then ./nimbra.sh ACTION... inside, as root.
#
#   outils/plateformes/racine.sh [ACTION...]        (default: demo test paquet)
#
# An ACTION is a nimbra.sh action (demo, test, paquet, paquet-arm64 for
# `./nimbra.sh paquet arm64`) or, when it holds a space or a slash, a shell command run in the
# checkout.
#
#   NIMBRA_RACINE_VERSION   the release (trixie by default; bookworm works too)
#   NIMBRA_BUILD_DIR        the build folder (build/ by default): the root is
#                           BUILD/plateformes/<release>/, kept from one run to the next
#   NIMBRA_JOBS             compile jobs inside (nproc by default)
#   NIMBRA_TESTS_REDUITS=1  `test` runs only the engine and fingerprint tests (after
#                           `demo`), and so does arm64.sh inside
#
# After `demo`, the demo render made inside is compared byte for byte with one made by
# this machine's own nimbra-render (BUILD/cli/nimbra-render), when that one is built.
# Needs root (debootstrap, mount, chroot). /proc, /dev, /dev/pts and a /dev/shm of its
# own are mounted into the root for the run and unmounted on the way out, whatever happens.
set -euo pipefail
depot=$(cd "$(dirname "$0")/../.." && pwd)
construction=${NIMBRA_BUILD_DIR:-$depot/build}
version=${NIMBRA_RACINE_VERSION:-trixie}
racine=$construction/plateformes/$version
jobs=${NIMBRA_JOBS:-$(nproc)}
actions=("$@")
[ ${#actions[@]} -eq 0 ] && actions=(demo test paquet)

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: il faut être root (debootstrap, mount, chroot)" >&2
    exit 77
fi

# This machine's Debian mirror, from its apt sources (deb822 or one-line form).
miroir() {
    local m
    m=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v security | head -1)
    [ -n "$m" ] || m=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        | awk '{print $2}' | grep -v security | grep debian | head -1)
    echo "${m:-http://deb.debian.org/debian}"
}

if [ ! -x "$racine/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
    rm -rf "$racine.partiel"
    mkdir -p "$(dirname "$racine")"
    echo "Racine $version : debootstrap depuis $(miroir)"
    debootstrap --variant=minbase "$version" "$racine.partiel" "$(miroir)" > "$racine.debootstrap.log"
    mv "$racine.partiel" "$racine"
fi

montes=()
demonter() {
    local i
    for ((i = ${#montes[@]} - 1; i >= 0; i--)); do
        umount "${montes[$i]}" 2>/dev/null || umount -l "${montes[$i]}" || true
    done
}
trap demonter EXIT
monter() {
    mountpoint -q "$racine/$2" && umount "$racine/$2"
    mkdir -p "$racine/$2"
    mount "${@:3}" "$1" "$racine/$2"
    montes+=("$racine/$2")
}
monter proc proc -t proc
monter /dev dev --bind
monter /dev/pts dev/pts --bind
# Shared memory of its own (JACK servers inside do not meet the machine's).
monter shm dev/shm -t tmpfs -o mode=1777
cp /etc/resolv.conf "$racine/etc/resolv.conf"

# A clean checkout of what is committed, in place of the previous one; the build
# folder and ccache's cache inside the root stay from one run to the next.
rm -rf "$racine/nimbra"
git clone --quiet --no-hardlinks "$depot" "$racine/nimbra"
git -C "$racine/nimbra" checkout --quiet --detach "$(git -C "$depot" rev-parse HEAD)"

dedans() {
    chroot "$racine" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive CCACHE_DIR=/var/cache/ccache NIMBRA_JOBS="$jobs" \
        NIMBRA_TESTS_REDUITS="${NIMBRA_TESTS_REDUITS:-0}" \
        NIMBRA_BUILD_DIR=/var/tmp/nimbra-build NIMBRA_BUILD_DIR_ARM64=/var/tmp/nimbra-build-arm64 \
        "$@"
}
# ccache and git are not in a minimal root; nimbra.sh uses the first when it is there.
dedans bash -c 'command -v ccache >/dev/null && command -v git >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends ccache git ca-certificates >/dev/null; }'

for action in "${actions[@]}"; do
    debut=$(date +%s)
    quoi="./nimbra.sh $action"
    case "$action" in *" "* | */*) quoi=$action ;; paquet-arm64) quoi="./nimbra.sh paquet arm64" ;; esac
    echo "=== racine $version : $quoi"
    case "$action" in
    test)
        if [ "${NIMBRA_TESTS_REDUITS:-0}" = 1 ]; then
            # After demo (which installs the build's packages): the engine's programs only.
            echo "(machine de $(nproc) cœurs : tests du moteur et empreintes seulement)"
            dedans bash -c 'cd /nimbra && cmake -S . -B "$NIMBRA_BUILD_DIR" -DNIMBRA_TESTS=ON >/dev/null &&
                cmake --build "$NIMBRA_BUILD_DIR" -j"$NIMBRA_JOBS" --target test_reverbe test_reverbe_portable test_reverbe_fusion_logicielle &&
                ctest --test-dir "$NIMBRA_BUILD_DIR/tests/reverbe" -E "^Allocation[.]" -j"$NIMBRA_JOBS" --output-on-failure'
        else
            dedans bash -c "cd /nimbra && ./nimbra.sh test"
        fi
        ;;
    paquet-arm64) dedans bash -c "cd /nimbra && ./nimbra.sh paquet arm64" ;;
    *" "* | */*) dedans bash -c "cd /nimbra && $action" ;;
    *) dedans bash -c "cd /nimbra && ./nimbra.sh $action" ;;
    esac
    echo "=== racine $version : $quoi : $(($(date +%s) - debut)) s"
    if [ "$action" = demo ] && [ -x "$construction/cli/nimbra-render" ]; then
        ici=$(mktemp -d)
        "$construction/cli/nimbra-render" -o "$ici/demo.wav" --force >/dev/null
        if cmp "$ici/demo.wav" "$racine/nimbra/out/nimbra-demo.wav"; then
            echo "Rendu de la démo : identique, octet pour octet, à celui de cette machine ($(sha256sum < "$ici/demo.wav" | cut -c1-16))"
        else
            echo "Rendu de la démo : DIFFÉRENT de celui de cette machine" >&2
            rm -rf "$ici"
            exit 1
        fi
        rm -rf "$ici"
    fi
done
