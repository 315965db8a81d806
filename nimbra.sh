#!/usr/bin/env bash
# Sets up, builds and either installs the plug-ins and renders the demo (demo),
# runs the whole test suite (test), or makes the Debian package (paquet; `paquet arm64`
# cross-builds the arm64 one on amd64). Works on a fresh Debian 12 or 13 machine.
set -euo pipefail

cd "$(dirname "$0")"
racine=$PWD
construction=${NIMBRA_BUILD_DIR:-$racine/build}
action=${1:-demo}

paquets_construction=(juce-modules-source build-essential cmake pkg-config
    libgtest-dev libbenchmark-dev libflac-dev libvorbis-dev libogg-dev libsndfile1-dev libjack-jackd2-dev
    fonts-dejavu-core libcpp-httplib-dev lv2-dev)
paquets_tests=(xvfb xauth imagemagick xdotool jalv jackd2 sordi sndfile-programs sox liblilv-dev
    chromium curl lintian man-db lilv-utils ardour)
# Debian 13 ships JACK's example clients (jack_metro, jack_connect, ...) apart from jackd2.
if apt-cache show jack-example-tools >/dev/null 2>&1; then
    paquets_tests+=(jack-example-tools)
fi
# The Debian package: dpkg-shlibdeps computes its dependencies, gzip packs the manual pages.
paquets_paquet=(dpkg-dev gzip)
# The arm64 package, cross-built: Debian's cross compilers and the release's own arm64
# development packages beside the amd64 ones (multiarch).
paquets_arm64=(crossbuild-essential-arm64 libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
    libsndfile1-dev:arm64 libjack-jackd2-dev:arm64 libcpp-httplib-dev:arm64 lv2-dev:arm64
    libfreetype-dev:arm64 libasound2-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
    libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libxrender-dev:arm64
    libxcursor-dev:arm64 libxcomposite-dev:arm64 libgl-dev:arm64)
# JUCE 8 (Debian 13) also asks for fontconfig.
if ls -d /usr/lib/*/cmake/JUCE-8* >/dev/null 2>&1; then
    paquets_arm64+=(libfontconfig-dev:arm64)
fi
# The arm64 test programs, run under qemu-user.
paquets_arm64_tests=(qemu-user libgtest-dev:arm64)

installer_paquets() {
    local manquants=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
    done
    [ ${#manquants[@]} -eq 0 ] && return 0
    echo "Installation des paquets : ${manquants[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
}

configurer() {
    local lanceur=()
    if command -v ccache >/dev/null; then
        lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$racine" -B "$construction" -DCMAKE_BUILD_TYPE=Release "${lanceur[@]}" "$@"
}

coeurs=${NIMBRA_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Adds the arm64 architecture to dpkg (once) for the cross build's packages.
architecture_arm64() {
    dpkg --print-foreign-architectures | grep -qx arm64 && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" dpkg --add-architecture arm64
    "${sudo[@]}" apt-get update -qq
}

case "$action" in
demo)
    installer_paquets "${paquets_construction[@]}"
    configurer -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
    cmake --build "$construction" -j"$coeurs" --target Nimbra_VST3 Nimbra_LV2 Nimbra_Standalone nimbra-render \
        nimbra-prereglages nimbra-console
    artefacts=$construction/Nimbra_artefacts/Release
    mkdir -p "$HOME/.vst3" "$HOME/.lv2"
    rm -rf "$HOME/.vst3/Nimbra.vst3" "$HOME/.lv2/Nimbra.lv2"
    cp -r "$artefacts/VST3/Nimbra.vst3" "$HOME/.vst3/"
    cp -r "$artefacts/LV2/Nimbra.lv2" "$HOME/.lv2/"
    echo "VST3 installé : $HOME/.vst3/Nimbra.vst3"
    echo "LV2 installé  : $HOME/.lv2/Nimbra.lv2 (avec ses préréglages d'usine)"
    # VST3 hosts look for user presets in ~/.vst3/presets/<maker>/<plug-in>/.
    prereglages_vst3="$HOME/.vst3/presets/Nimbra/Nimbra"
    "$construction/outils/prereglages/nimbra-prereglages" --vst3 "$prereglages_vst3"
    echo "Préréglages VST3 : $prereglages_vst3"
    echo "Application   : $artefacts/Standalone/Nimbra"
    mkdir -p "$HOME/.local/bin"
    install -m 755 "$construction/console/nimbra-console" "$HOME/.local/bin/nimbra-console"
    echo "Console       : $HOME/.local/bin/nimbra-console (lancez-la, puis ouvrez l'adresse qu'elle affiche)"
    mkdir -p "$racine/out"
    "$construction/cli/nimbra-render" -o "$racine/out/nimbra-demo.wav" --force
    echo "Démo rendue   : $racine/out/nimbra-demo.wav"
    ;;
test)
    installer_paquets "${paquets_construction[@]}" "${paquets_tests[@]}" "${paquets_paquet[@]}"
    # Node and npm from Debian, unless a node with its own npm is already there.
    command -v npm >/dev/null || installer_paquets nodejs npm
    configurer -DNIMBRA_TESTS=ON
    cmake --build "$construction" -j"$coeurs"
    # puppeteer-core for the console page test, at the versions of the committed lock file.
    npm_console=$construction/console-npm
    mkdir -p "$npm_console"
    cp tests/console/page/package.json tests/console/page/package-lock.json "$npm_console/"
    (cd "$npm_console" && npm ci --no-audit --no-fund --loglevel=error) \
        || echo "puppeteer-core non installé : le test de la page de la console sera sauté"
    cd "$construction"
    # The suite in parallel, one test per core. Each process it starts carries a mark in
    # its environment and a temporary folder of the suite's own, so that what outlives
    # it can be named afterwards; skips are named too, and fail CI (NIMBRA_AUCUN_SAUT=1).
    marque=$$-$(date +%s%N)
    temporaire=$construction/temporaire-suite
    rm -rf "$temporaire" "$construction/ctest-junit.xml"
    mkdir -p "$temporaire"
    statut=0
    NIMBRA_SUITE=$marque TMPDIR=$temporaire \
        ctest --output-on-failure --timeout 900 -j"$coeurs" --output-junit "$construction/ctest-junit.xml" \
        || statut=$?
    bash "$racine/tests/outils/apres_suite.sh" "$marque" "$construction/ctest-junit.xml" "$temporaire" \
        || statut=1
    exit $statut
    ;;
paquet)
    architecture=${2:-$(dpkg --print-architecture)}
    installer_paquets "${paquets_construction[@]}" "${paquets_paquet[@]}"
    if [ "$architecture" = arm64 ] && [ "$(dpkg --print-architecture)" != arm64 ]; then
        # Cross build, in a folder of its own.
        architecture_arm64
        installer_paquets "${paquets_arm64[@]}"
        construction=${NIMBRA_BUILD_DIR_ARM64:-$construction-arm64}
        configurer -DCMAKE_TOOLCHAIN_FILE="$racine/cmake/aarch64-linux-gnu.cmake" \
            -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
        # The build machine's nimbra-lv2-ttl is built on the way, with the same number of jobs.
        CMAKE_BUILD_PARALLEL_LEVEL=$coeurs cmake --build "$construction" -j"$coeurs" --target package
    elif [ "$architecture" = "$(dpkg --print-architecture)" ]; then
        configurer -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
        cmake --build "$construction" -j"$coeurs" --target package
    else
        echo "architecture non prise en charge : $architecture (amd64 ou arm64)" >&2
        exit 2
    fi
    deb=$(ls "$construction"/nimbra_*_"$architecture".deb)
    echo "Paquet Debian : $deb"
    echo "Installation  : sudo apt-get install $deb"
    ;;
*)
    echo "usage: $0 [demo|test|paquet [amd64|arm64]]" >&2
    exit 2
    ;;
esac
