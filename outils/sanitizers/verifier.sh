#!/usr/bin/env bash
# Checking builds with clang, each in its own folder beside build/:
#   verifier.sh asan [TEST...]  tests under AddressSanitizer + UndefinedBehaviorSanitizer
#                               (LeakSanitizer included), in build-asan/; given test
#                               programs, builds and runs only those
#   verifier.sh tsan [TEST...]  tests under ThreadSanitizer, in build-tsan/
#   verifier.sh fuzz [SECONDS [TARGET...]]
#                               the libFuzzer targets (built in build-asan/), each for
#                               SECONDS (default 600), two at a time; TARGET among
#                               etat lien auto arguments fichiers console (default: all)
# NIMBRA_TESTS_REGEX limits the tests run (ctest -R). The plug-in bundles and the
# real-host tests are left out: uninstrumented programs load them.
set -euo pipefail

cd "$(dirname "$0")/../.."
racine=$PWD
ici=$racine/outils/sanitizers
mode=${1:-}
coeurs=$(nproc 2>/dev/null || echo 2)
[ "$coeurs" -gt 2 ] || coeurs=2

installer() {
    local manquants=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
    done
    [ ${#manquants[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
}

configurer() {
    local dossier=$1
    shift
    local lanceur=()
    if command -v ccache >/dev/null; then
        lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$racine" -B "$dossier" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DNIMBRA_TESTS=ON -DNIMBRA_BENCH=OFF "${lanceur[@]}" "$@"
}

# Reports stop the program (UBSan would otherwise only print); the suppression
# files list what is not ours, each entry with its reason.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:symbolize=1
export LSAN_OPTIONS=suppressions=$ici/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$ici/ubsan.supp
export TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1:suppressions=$ici/tsan.supp:print_suppressions=0

# Builds and runs the named test programs, or everything through CTest.
construire_et_tester() {
    local dossier=$1
    shift
    if [ $# -eq 0 ]; then
        cmake --build "$dossier" -j"$coeurs"
        cd "$dossier"
        ctest --output-on-failure --timeout 1500 -E '^(hote_|lv2_ttl)|_NOT_BUILT$' ${NIMBRA_TESTS_REGEX:+-R "$NIMBRA_TESTS_REGEX"}
        return
    fi
    cmake --build "$dossier" -j"$coeurs" --target "$@"
    local echecs=0
    for cible in "$@"; do
        local programme
        programme=$(find "$dossier/tests" -type f -name "$cible" -perm -u+x | head -n 1)
        echo "== $cible"
        (cd "$(dirname "$programme")" && timeout 1500 "$programme") || echecs=$((echecs + 1))
    done
    [ "$echecs" -eq 0 ]
}

case "$mode" in
asan)
    installer clang libclang-rt-14-dev
    dossier=${NIMBRA_ASAN_DIR:-$racine/build-asan}
    configurer "$dossier" -DNIMBRA_SANITIZE=address,undefined -DNIMBRA_FUZZ=ON
    construire_et_tester "$dossier" "${@:2}"
    ;;
tsan)
    installer clang libclang-rt-14-dev
    dossier=${NIMBRA_TSAN_DIR:-$racine/build-tsan}
    configurer "$dossier" -DNIMBRA_SANITIZE=thread
    construire_et_tester "$dossier" "${@:2}"
    ;;
fuzz)
    installer clang libclang-rt-14-dev
    duree=${2:-600}
    cibles=("${@:3}")
    [ ${#cibles[@]} -gt 0 ] || cibles=(etat lien auto arguments fichiers console)
    dossier=${NIMBRA_ASAN_DIR:-$racine/build-asan}
    configurer "$dossier" -DNIMBRA_SANITIZE=address,undefined -DNIMBRA_FUZZ=ON
    programmes=()
    for c in "${cibles[@]}"; do programmes+=("fuzz_$c"); done
    cmake --build "$dossier" -j"$coeurs" --target "${programmes[@]}" nimbra-hostiles
    # The file fuzzer starts from the generated hostile files.
    mkdir -p "$dossier/fuzz/graines-fichiers"
    "$dossier/outils/hostiles/nimbra-hostiles" "$dossier/fuzz/graines-fichiers" > /dev/null
    export ASAN_OPTIONS=$ASAN_OPTIONS:abort_on_error=1
    lancer() {
        local cible=$1
        local corpus=$dossier/fuzz/corpus/$cible fautes=$dossier/fuzz/fautes/$cible
        mkdir -p "$corpus" "$fautes"
        local graines=()
        for g in "$racine/fuzz/graines/$cible" "$racine/tests/durcissement/cas/$cible" "$dossier/fuzz/graines-$cible"; do
            [ -d "$g" ] && graines+=("$g")
        done
        "$dossier/fuzz/fuzz_$cible" -max_total_time="$duree" -timeout=20 -rss_limit_mb=4096 \
            -max_len=16384 -print_final_stats=1 -artifact_prefix="$fautes/" \
            "$corpus" "${graines[@]}" \
            > "$dossier/fuzz/$cible.log" 2>&1 \
            && echo "$cible : aucune faute en $duree s" \
            || echo "$cible : FAUTE, voir $dossier/fuzz/$cible.log et $fautes/"
    }
    # Two at a time (two cores).
    for ((i = 0; i < ${#cibles[@]}; i += 2)); do
        lancer "${cibles[i]}" &
        [ $((i + 1)) -lt ${#cibles[@]} ] && lancer "${cibles[i + 1]}" &
        wait
    done
    ;;
*)
    echo "usage: $0 asan | tsan | fuzz [secondes]" >&2
    exit 2
    ;;
esac
