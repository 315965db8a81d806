#!/usr/bin/env bash
# The bash completion of nimbra-render, run as bash runs it: COMP_WORDS and COMP_CWORD
# set, the function called, COMPREPLY read. Preset names with spaces, apostrophes and
# the shell's own characters must come back written so that the shell reads each as
# one word, whether the word was begun bare, in double quotes or in single quotes; the
# command completed that way must then find the preset.
#
#   test_completion.sh NIMBRA_RENDER COMPLETION_FILE
set -u
rendu=$(realpath "$1")
completion=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
ln -s "$rendu" "$scratch/bin/nimbra-render"
export PATH="$scratch/bin:$PATH" XDG_DATA_HOME="$scratch/donnees" LC_ALL=C.UTF-8
# A user preset whose name holds what a shell takes for itself.
perso='Bus $HOME "large" — l'"'"'été & co'
nimbra-render --preset "Voix rap" --save-preset "$perso" -q || { echo "ÉCHEC : préréglage personnel"; exit 1; }
# And one whose name is a command: offering it must not run it.
piege='$(touch piege)'
nimbra-render --save-preset "$piege" -q || { echo "ÉCHEC : préréglage personnel"; exit 1; }
cd "$scratch"

# shellcheck source=/dev/null
source "$completion"
echecs=0
reussis=0
echec() { echo "ÉCHEC : $*"; echecs=$((echecs + 1)); }

# The replies for the word $1 completed after --preset.
completer() {
    COMP_WORDS=(nimbra-render -q --preset "$1")
    COMP_CWORD=3
    COMPREPLY=()
    _nimbra_render
}

# Word typed | the one name expected | how readline closes it (the quote the word opened).
while IFS='|' read -r mot attendu guillemet; do
    completer "$mot"
    if [ "${#COMPREPLY[@]}" -ne 1 ]; then
        echec "« $mot » : ${#COMPREPLY[@]} réponses (${COMPREPLY[*]-}), une attendue"
        continue
    fi
    # Readline puts the reply in place of the word (after the quote it opened, which it
    # closes); the shell must read that back as exactly the preset's name.
    ligne="$guillemet${COMPREPLY[0]}$guillemet"
    eval "set -- $ligne"
    if [ "$#" -ne 1 ] || [ "$1" != "$attendu" ]; then
        echec "« $mot » → $ligne, lu comme $# mot(s) : « $* », attendu « $attendu »"
        continue
    fi
    if ! eval "nimbra-render --preset $ligne --list-params" >/dev/null 2>&1; then
        echec "nimbra-render --preset $ligne --list-params a échoué"
        continue
    fi
    reussis=$((reussis + 1))
done <<LISTE
Pet|Petite pièce batterie|
petite\ p|Petite pièce batterie|
Ret|Retour d'effet|
Retour\ d\'|Retour d'effet|
"Ret|Retour d'effet|"
'Ret|Retour d'effet|'
"Voix ch|Voix chantée douce|"
Ch|Chœurs amples|
Bus|$perso|
"Bus|$perso|"
'Bus|$perso|'
LISTE

# A name that is a command substitution comes back as a name, and nothing ran.
completer '$'
[ "${COMPREPLY[*]-}" = '\$\(touch\ piege\)' ] && reussis=$((reussis + 1)) || echec "« \$ » : ${COMPREPLY[*]-}"
completer ""
[ ! -e "$scratch/piege" ] && reussis=$((reussis + 1)) || echec "un nom de préréglage a été exécuté"

# Several names, and none.
completer "Voix"
[ "${#COMPREPLY[@]}" -eq 2 ] && reussis=$((reussis + 1)) || echec "« Voix » : ${COMPREPLY[*]-}"
completer ""
[ "${#COMPREPLY[@]}" -eq 14 ] && reussis=$((reussis + 1)) || echec "mot vide : ${#COMPREPLY[@]} réponses, 14 attendues"
completer "zz"
[ "${#COMPREPLY[@]}" -eq 0 ] && reussis=$((reussis + 1)) || echec "« zz » : ${COMPREPLY[*]}"

# Options still complete as before.
COMP_WORDS=(nimbra-render --pre)
COMP_CWORD=1
_nimbra_render
[ "${COMPREPLY[*]}" = "--preset" ] && reussis=$((reussis + 1)) || echec "--pre : ${COMPREPLY[*]-}"

echo "$reussis passed, $echecs failed"
[ "$echecs" -eq 0 ]
