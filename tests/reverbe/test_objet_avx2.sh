#!/usr/bin/env bash
# The AVX2 build of the sample path must define nothing but its own variant
# (Moteur::segment<..., true> and Moteur::avancerRepos<true>): any other function it
# emits out of line (an inline helper, a standard-library template) carries AVX
# instructions, and the linker may keep that copy for the portable path too, which
# a processor without AVX2 cannot run.
# Usage: test_objet_avx2.sh OBJECT...  (the engine library's objects)
set -euo pipefail
objet=""
for o in "$@"; do
    case "$o" in *TrancheAvx2*) objet="$o" ;; esac
done
if [ -z "$objet" ]; then
    echo "pas d'objet TrancheAvx2 parmi : $*" >&2
    exit 1
fi
# Code the linker can share between objects: global (T) and weak (W) symbols. Local
# ones (t: this object's own internal functions) cannot stand in for anything.
definis=$(nm -C --defined-only "$objet" | awk '$2 ~ /^[TW]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
# The variant itself must be there: an empty list (an object nm cannot read, a build
# that left the variant out) proves nothing.
printf '%s\n' "$definis" | grep -q -E '^(void )?reverbe::Moteur::segment<(true|false), true>\(' || {
    echo "pas de Moteur::segment<..., true> défini dans $objet" >&2
    exit 1
}
intrus=$(printf '%s\n' "$definis" \
    | grep -v -E '^(void )?reverbe::Moteur::(segment<(true|false), true>|avancerRepos<true>)\(' | grep -v '^$' || true)
if [ -n "$intrus" ]; then
    echo "fonctions définies hors ligne dans $objet :" >&2
    printf '%s\n' "$intrus" >&2
    exit 1
fi
echo "$objet : seulement sa propre variante"
