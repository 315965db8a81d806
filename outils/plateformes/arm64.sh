#!/usr/bin/env bash
# The arm64 build on an amd64 Debian, and its tests under qemu-user:
# 1. ./nimbra.sh paquet arm64 (the cross build and its package; no qemu involved);
# 2. in the same build folder, with the tests: the engine's tests and both
#    fingerprints (the engine with and without its vector path), the allocation test
#    and the processor's tests, each program run by ctest under qemu-aarch64;
# 3. the arm64 bundles in hosts built for arm64: the project's own nimbra-hote (JUCE's
#    VST3 and LV2 hosting) on both, and Debian's lv2apply (lilv; the arm64 binary of
#    lilv-utils, unpacked beside the build) rendering a file whose samples must be
#    the same, to the bit, as what the amd64 lv2apply renders through the amd64 bundle
#    (BUILD/Nimbra_artefacts; skipped with a message when that one is not built);
# 4. the demo render of the arm64 nimbra-render, byte for byte against BUILD's.
#
#   outils/plateformes/arm64.sh             NIMBRA_JOBS jobs (nproc by default)
#   NIMBRA_TESTS_REDUITS=1                  only the engine and fingerprint tests
#   NIMBRA_ARM64_SANS_PAQUET=1              step 1 left out (the package exists)
set -euo pipefail
depot=$(cd "$(dirname "$0")/../.." && pwd)
cd "$depot"
construction=${NIMBRA_BUILD_DIR:-$depot/build}
arm64=${NIMBRA_BUILD_DIR_ARM64:-$construction-arm64}
jobs=${NIMBRA_JOBS:-$(nproc)}
reduits=${NIMBRA_TESTS_REDUITS:-0}
echecs=0
etape() { echo "=== arm64 : $*"; }
chrono() { # what, then the command: runs it and prints its duration
    local quoi=$1 debut=$(date +%s); shift
    if "$@"; then echo "=== arm64 : $quoi : $(($(date +%s) - debut)) s"
    else echo "=== arm64 : $quoi : ÉCHEC après $(($(date +%s) - debut)) s"; echecs=$((echecs + 1)); fi
}

if [ "${NIMBRA_ARM64_SANS_PAQUET:-0}" != 1 ]; then
    chrono "./nimbra.sh paquet arm64" env NIMBRA_JOBS="$jobs" NIMBRA_BUILD_DIR_ARM64="$arm64" ./nimbra.sh paquet arm64
fi

# qemu-user, the arm64 GoogleTest and lilv (the tests only).
manquants=()
for p in qemu-user libgtest-dev:arm64 liblilv-0-0:arm64 libsndfile1:arm64; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if [ ${#manquants[@]} -ne 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
fi

programmes=(test_reverbe test_reverbe_portable)
dossiers=(reverbe)
if [ "$reduits" = 1 ]; then
    echo "(machine de $(nproc) cœurs : construction, tests du moteur et empreintes seulement)"
else
    programmes+=(test_reverbe_allocation processeur_tests nimbra-hote)
    dossiers+=(processeur)
fi
lanceur=()
command -v ccache >/dev/null && lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$depot" -B "$arm64" -DCMAKE_TOOLCHAIN_FILE="$depot/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=ON -DNIMBRA_BENCH=OFF "${lanceur[@]}" > "$arm64/configure-tests.log"
chrono "construction des tests (${programmes[*]})" \
    cmake --build "$arm64" -j"$jobs" --target "${programmes[@]}"

# The tests of each folder, listed and run under qemu-aarch64 (the toolchain file's
# emulator).
for d in "${dossiers[@]}"; do
    exclus=()
    [ "$reduits" = 1 ] && exclus=(-E '^Allocation\.')
    chrono "tests/$d sous qemu-aarch64" ctest --test-dir "$arm64/tests/$d" "${exclus[@]}" -j"$jobs" \
        --output-on-failure --timeout 1800
done

if [ "$reduits" != 1 ]; then
    travail=$(mktemp -d)
    trap 'rm -rf "$travail"' EXIT
    bundle=$arm64/Nimbra_artefacts/Release/LV2/Nimbra.lv2
    # nimbra-hote: JUCE's LV2 host searches ~/.lv2, so HOME is a scratch folder.
    mkdir -p "$travail/maison/.lv2"
    ln -s "$bundle" "$travail/maison/.lv2/Nimbra.lv2"
    chrono "nimbra-hote (arm64) charge le LV2 arm64" \
        env HOME="$travail/maison" qemu-aarch64 "$arm64/outils/hote/nimbra-hote" "$travail/maison/.lv2/Nimbra.lv2"
    chrono "nimbra-hote (arm64) charge le VST3 arm64" \
        env HOME="$travail/maison" qemu-aarch64 "$arm64/outils/hote/nimbra-hote" \
        "$arm64/Nimbra_artefacts/Release/VST3/Nimbra.vst3"

    # The demo render, arm64 under qemu against this machine's own build.
    if [ -x "$construction/cli/nimbra-render" ]; then
        "$construction/cli/nimbra-render" -o "$travail/demo-amd64.wav" --force > /dev/null
        qemu-aarch64 "$arm64/cli/nimbra-render" -o "$travail/demo-arm64.wav" --force > /dev/null
        if cmp "$travail/demo-amd64.wav" "$travail/demo-arm64.wav"; then
            echo "=== arm64 : démo : rendu arm64 (qemu) identique, octet pour octet, au rendu amd64 ($(sha256sum < "$travail/demo-arm64.wav" | cut -c1-16))"
        else
            echo "=== arm64 : démo : rendu arm64 DIFFÉRENT du rendu amd64"
            echecs=$((echecs + 1))
        fi
    fi

    # lv2apply built for arm64: Debian's own binary, unpacked (it cannot be installed
    # beside the amd64 one).
    lilv=$arm64/lilv-utils
    if [ ! -x "$lilv/usr/bin/lv2apply" ]; then
        rm -rf "$lilv" && mkdir -p "$lilv"
        (cd "$lilv" && apt-get download -qq lilv-utils:arm64 && dpkg-deb -x lilv-utils_*.deb .)
    fi
    amd64_bundle=$construction/Nimbra_artefacts/Release/LV2/Nimbra.lv2
    if [ -f "$amd64_bundle/Nimbra.so" ] && command -v lv2apply >/dev/null && command -v sox >/dev/null; then
        uri=https://nimbra.audio/plugins/nimbra
        # -R: the same noise on every run and release.
        sox -R -n -r 48000 -c 2 -b 32 -e floating-point "$travail/entree.wav" synth 1 pinknoise vol 0.3 fade 0 1 0.3
        LV2_PATH=$(dirname "$amd64_bundle") lv2apply -i "$travail/entree.wav" -o "$travail/amd64.wav" \
            -c type 2 -c mix 40 "$uri" > "$travail/amd64.log" 2>&1
        chrono "lv2apply (arm64) rend par le LV2 arm64" \
            env LV2_PATH="$(dirname "$bundle")" qemu-aarch64 "$lilv/usr/bin/lv2apply" -i "$travail/entree.wav" \
            -o "$travail/arm64.wav" -c type 2 -c mix 40 "$uri"
        # The samples compared (the files' PEAK chunks carry the time they were written).
        sox "$travail/amd64.wav" -t f32 "$travail/amd64.f32" 2>/dev/null || true
        sox "$travail/arm64.wav" -t f32 "$travail/arm64.f32" 2>/dev/null || true
        if [ -s "$travail/amd64.f32" ] && cmp "$travail/amd64.f32" "$travail/arm64.f32"; then
            echo "=== arm64 : LV2 : rendu arm64 (qemu) identique, au bit près, au rendu amd64 ($(sha256sum < "$travail/arm64.f32" | cut -c1-16))"
        else
            echo "=== arm64 : LV2 : rendu arm64 DIFFÉRENT du rendu amd64"
            echecs=$((echecs + 1))
        fi
    else
        echo "=== arm64 : LV2 : comparaison avec amd64 sautée (bundle amd64, lv2apply ou sox absent)"
    fi
fi
[ $echecs -eq 0 ] || { echo "=== arm64 : $echecs échec(s)"; exit 1; }
echo "=== arm64 : tout conforme"
