#!/usr/bin/env bash
# Each x86-64 build of the sample path (TrancheAvx2: AVX2; TrancheFma: AVX2 and FMA)
# must define nothing but its own variant (Moteur::segment<..., its Chemin> and
# Moteur::avancerRepos and oscillerTick<its Chemin>): any other function it emits out of line (an
# inline helper, a standard-library template) carries AVX or FMA instructions, and
# the linker may keep that copy for the portable path too, which a processor without
# them cannot run.
# Usage: test_objet_avx2.sh OBJECT...  (the engine library's objects)
set -euo pipefail
verifier() { # object, the Chemin's number in nm's spelling
    local objet=$1 jeu="\\(reverbe::Chemin\\)$2"
    # Code the linker can share between objects: global (T) and weak (W) symbols. Local
    # ones (t: this object's own internal functions) cannot stand in for anything.
    local definis
    definis=$(nm -C --defined-only "$objet" | awk '$2 ~ /^[TW]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
    # The variant itself must be there: an empty list (an object nm cannot read, a build
    # that left the variant out) proves nothing.
    printf '%s\n' "$definis" | grep -q -E "^(void )?reverbe::Moteur::segment<(true|false), $jeu>\\(" || {
        echo "pas de Moteur::segment<..., (reverbe::Chemin)$2> défini dans $objet" >&2
        return 1
    }
    local intrus
    intrus=$(printf '%s\n' "$definis" \
        | grep -v -E "^(void )?reverbe::Moteur::(segment<(true|false), $jeu>|avancerRepos<$jeu>|oscillerTick<$jeu>)\\(" | grep -v '^$' || true)
    if [ -n "$intrus" ]; then
        echo "fonctions définies hors ligne dans $objet :" >&2
        printf '%s\n' "$intrus" >&2
        return 1
    fi
    echo "$objet : seulement sa propre variante"
}
avx2="" fma=""
for o in "$@"; do
    case "$o" in
        *TrancheAvx2*) avx2="$o" ;;
        *TrancheFma*) fma="$o" ;;
    esac
done
if [ -z "$avx2" ] || [ -z "$fma" ]; then
    echo "il faut les objets TrancheAvx2 et TrancheFma parmi : $*" >&2
    exit 1
fi
verifier "$avx2" 1
verifier "$fma" 2
