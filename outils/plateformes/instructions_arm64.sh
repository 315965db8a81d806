#!/usr/bin/env bash
# Instructions per stereo frame of the arm64 engine, counted exactly under qemu-user:
# the arm64 build of bench/reverbe/rendu_fixe (48 kHz stereo music-like audio, blocks
# of 256) runs under qemu-aarch64 translating one instruction per block and logging
# each block it executes (-one-insn-per-tb -d exec,nochain); the instructions executed
# from the entry of mesurer() to its return are counted, as callgrind's
# --toggle-collect='mesurer*' does on amd64 (bench/reverbe/instructions.sh), and
# divided by the frames it renders. The same count on the amd64 build under
# qemu-x86_64 gives callgrind's figure to 0.001 %. The types run side by side, each
# for a few minutes.
#
#   outils/plateformes/instructions_arm64.sh [ARM64 BUILD FOLDER] [TYPE...]
#
# The folder (build-arm64 by default) must hold the bench target rendu_fixe
# (cmake --build build-arm64 --target rendu_fixe, configured with -DNIMBRA_BENCH=ON).
# Types: 0 Room, 1 Plate, 2 Hall, 3 Vocal (all four by default).
set -euo pipefail
construction=${1:-build-arm64}
shift || true
types=("$@")
[ ${#types[@]} -eq 0 ] && types=(0 1 2 3)
programme=$construction/bench/reverbe/rendu_fixe
[ -x "$programme" ] || { echo "manque $programme (cible rendu_fixe)" >&2; exit 2; }

# qemu-user maps a position-independent program at 0x5500000000 (-d page: start_code).
base=$(qemu-aarch64 -d page -D /dev/stdout "$programme" --aide 2>/dev/null | awk '/^start_code/ && !v { v = $2 } END { print v }' || true)
[ -n "$base" ] || base=0x5500000000
adresse() { printf '%x\n' $((base + 0x$1)); }
entree=$(aarch64-linux-gnu-nm "$programme" | awk '$3 ~ /^_Z7mesurer/ && !v { v = $1 } END { print v }')
# The instruction after each call of mesurer: where it returns.
retours=$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$programme" \
    | awk -v e="$(printf '%x' $((0x$entree)))" '
        found { sub(/:$/, "", $1); print $1; found = 0 }
        $2 == "bl" && $3 == e { found = 1 }')
debut=$(adresse "$entree")
fins=$(for r in $retours; do adresse "$r"; done | paste -sd,)

# One instruction per block: -one-insn-per-tb (qemu 8 and later) or -singlestep (7).
un=-one-insn-per-tb
qemu-aarch64 -h | grep -q -- -one-insn-per-tb || un=-singlestep

travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
compter() { # type: prints the line of that type
    local type=$1 j=$travail/journal-$1 total trames
    mkfifo "$j"
    qemu-aarch64 "$un" -d exec,nochain -D "$j" "$programme" "$type" > /dev/null 2>&1 &
    local qemu=$!
    total=$(mawk -v debut="$debut" -v fins="$fins" '
        BEGIN { n = split(fins, f, ","); for (i = 1; i <= n; i++) fin[f[i]] = 1; etat = 0 }
        /^Trace/ {
            split($4, a, "/"); p = a[2]; sub(/^0+/, "", p)
            if (etat == 0) { if (p == debut) etat = 1; else next }
            if (p in fin) { print somme; exit }
            somme++
        }' "$j")
    # The counter stops reading at mesurer's return, which ends the logged run.
    wait "$qemu" || true
    qemu-aarch64 "$programme" "$type" > "$travail/texte-$type"
    trames=$(awk '/^trames/ { print $2 }' "$travail/texte-$type")
    echo "type $type: $((total / trames)) instructions per frame ($total over $trames frames, arm64, $(awk '/^chemin/ { print $2 }' "$travail/texte-$type"))"
}
for type in "${types[@]}"; do
    compter "$type" > "$travail/ligne-$type" &
done
wait
for type in "${types[@]}"; do
    cat "$travail/ligne-$type"
done
