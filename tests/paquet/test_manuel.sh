#!/usr/bin/env bash
# The examples of nimbra-render's manual page, as a reader sees and copies them: the
# page rendered (man -l, or groff), each command of its EXEMPLES section run by bash
# in a scratch folder against the built renderer. Each must succeed and write the
# files its description names; quotes that roff took away would split a preset's name
# and fail it.
#
#   test_manuel.sh NIMBRA_RENDER PAGE      exit 77 (skipped) without man, groff or sox
set -u
rendu=$(realpath "$1")
page=$(realpath "$2")

if command -v man >/dev/null; then
    texte=$(MANWIDTH=200 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null)
elif command -v groff >/dev/null; then
    texte=$(groff -k -man -Tutf8 -P-cbou -rLL=200n "$page" 2>/dev/null)
else
    echo "SKIP: ni man ni groff"
    exit 77
fi
command -v sox >/dev/null || { echo "SKIP: sox (pour le fichier d'entrée des exemples)"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/travail"
ln -s "$rendu" "$scratch/bin/nimbra-render"
export PATH="$scratch/bin:$PATH" XDG_DATA_HOME="$scratch/donnees" LC_ALL=C.UTF-8
cd "$scratch/travail" || exit 1
# The input the examples name: half a second of a tone, in stereo.
sox -n -r 48000 -c 2 -b 24 voix.wav synth 0.5 sine 440 vol 0.3 || { echo "ÉCHEC : sox"; exit 1; }

# The section: from its heading to the next one. A command sits 7 columns in, its
# description deeper.
mapfile -t lignes < <(printf '%s\n' "$texte" | sed -n '/^EXEMPLES/,/^[A-Z]/p' | sed '1d;$d')
echecs=0
reussis=0
commande=
description=
essayer() {
    [ -n "$commande" ] || return 0
    local sortie fichier
    if ! sortie=$(bash -c "$commande" 2>&1); then
        echo "ÉCHEC : « $commande » : $sortie"
        echecs=$((echecs + 1))
        return
    fi
    for fichier in $(printf '%s\n' "$description" | grep -oE '[[:alnum:]_.-]+\.(wav|png)'); do
        if [ ! -s "$fichier" ]; then
            echo "ÉCHEC : « $commande » n'a pas écrit $fichier"
            echecs=$((echecs + 1))
            return
        fi
    done
    echo "ok : $commande"
    reussis=$((reussis + 1))
}
for ligne in "${lignes[@]}"; do
    if [[ $ligne =~ ^\ {7}([^ ].*)$ ]]; then
        essayer
        commande=${BASH_REMATCH[1]}
        description=
    else
        description+=" $ligne"
    fi
done
essayer

if [ "$reussis" -eq 0 ] && [ "$echecs" -eq 0 ]; then
    echo "ÉCHEC : aucun exemple trouvé dans la page"
    echecs=1
fi
echo "$reussis passed, $echecs failed"
[ "$echecs" -eq 0 ]
