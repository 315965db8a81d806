#!/usr/bin/env bash
# House rules on the product sources (reverbe, processeur, prereglages, formats,
# autoreglage, reseau, editeur, cli, console) and on the tools and benches that
# run the product (outils/hote, outils/moniteur, outils/prereglages, bench):
#   - every .cpp and .h formatted as .clang-format says;
#   - no clang-tidy finding under .clang-tidy (bug patterns, needless costs,
#     functions over 80 lines or over a cognitive complexity of 40).
# Usage: outils/regles/verifier.sh [BUILD_DIR]   (default build/)
# The build folder gets a compilation database (CMAKE_EXPORT_COMPILE_COMMANDS) and
# the generated JUCE headers clang-tidy needs; nothing else is built. Exits 1 and
# lists every finding when a rule is broken.
set -euo pipefail

cd "$(dirname "$0")/../.."
racine=$PWD
construction=${1:-$racine/build}
produit=(reverbe processeur prereglages formats autoreglage reseau editeur cli console)
outils_bancs=(outils/hote outils/moniteur outils/prereglages bench)
dossiers=("${produit[@]}" "${outils_bancs[@]}")

manquants=()
for p in clang-format clang-tidy; do
    command -v "$p" >/dev/null || manquants+=("$p")
done
if [ ${#manquants[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
fi

mapfile -t sources < <(git ls-files "${dossiers[@]/%//*.cpp}" "${dossiers[@]/%//*.h}")
mapfile -t unites < <(git ls-files "${dossiers[@]/%//*.cpp}")

# Formatting: the files clang-format would change.
a_reformater=()
for f in "${sources[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || a_reformater+=("$f")
done
echo "clang-format : ${#sources[@]} fichiers, ${#a_reformater[@]} à reformater"
for f in "${a_reformater[@]}"; do
    echo "  $f  (clang-format -i $f)"
done

# Static analysis: the compilation database of the normal build, and the headers
# JUCE generates at configure/build time (JuceHeader, binary data).
lanceur=()
command -v ccache >/dev/null && lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$racine" -B "$construction" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${lanceur[@]}" >/dev/null
cmake --build "$construction" --target NimbraDecor NimbraTracesLogo -j"$(nproc)" >/dev/null

# A tool or bench this build leaves out (NIMBRA_BENCH off, a library missing) has no
# compile command: its units are named and not analysed. Product units always are.
analysees=()
non_construites=()
for f in "${unites[@]}"; do
    case "$f" in
        outils/* | bench/*)
            if ! grep -qF "\"file\": \"$racine/$f\"" "$construction/compile_commands.json"; then
                non_construites+=("$f")
                continue
            fi
            ;;
    esac
    analysees+=("$f")
done
[ ${#non_construites[@]} -gt 0 ] && echo "clang-tidy : non construits ici, non analysés : ${non_construites[*]}"

journal=$(mktemp)
trap 'rm -f "$journal"' EXIT
printf '%s\n' "${analysees[@]}" \
    | xargs -P "$(nproc)" -n 4 clang-tidy -p "$construction" --quiet 2>/dev/null >"$journal" || true
constats=$(grep -E "^$racine/[^:]+:[0-9]+:[0-9]+: (warning|error):" "$journal" | sort -u || true)
nombre=0
[ -n "$constats" ] && nombre=$(printf '%s\n' "$constats" | wc -l)
echo "clang-tidy : ${#analysees[@]} fichiers, $nombre constat(s)"
[ -n "$constats" ] && printf '%s\n' "$constats" | sed "s|^$racine/|  |"

[ ${#a_reformater[@]} -eq 0 ] && [ "$nombre" -eq 0 ]
