#!/usr/bin/env bash
# An estimate of the Raspberry Pi 4's instructions per cycle on the engine's sample
# path: the arm64 rendu_fixe runs under qemu-aarch64 logging each block of code it
# executes inside mesurer() (-d in_asm,exec,nochain); the most executed blocks, up to
# 95 % of the instructions, are each given to llvm-mca for a Cortex-A72 (the Pi 4's
# core), which reckons the cycles one pass through the block takes in a steady loop;
# their sum weighted by each block's executions gives instructions per cycle.
# An estimate: llvm-mca's model knows no cache misses and no mispredicted branches.
#
#   outils/plateformes/cycles_a72.sh [ARM64 BUILD FOLDER] [TYPE]   (build-arm64, 2 = Hall)
set -euo pipefail
construction=${1:-build-arm64}
type=${2:-2}
programme=$construction/bench/reverbe/rendu_fixe
mca=$(command -v llvm-mca || ls /usr/bin/llvm-mca-* 2>/dev/null | head -1)
[ -n "$mca" ] || { echo "SKIP: llvm-mca absent (paquet llvm)"; exit 77; }
base=$(qemu-aarch64 -d page -D /dev/stdout "$programme" --aide 2>/dev/null | awk '/^start_code/ && !v { v = $2 } END { print v }' || true)
[ -n "$base" ] || base=0x5500000000
adresse() { printf '%x\n' $((base + 0x$1)); }
entree=$(aarch64-linux-gnu-nm "$programme" | awk '$3 ~ /^_Z7mesurer/ && !v { v = $1 } END { print v }')
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
aarch64-linux-gnu-objdump -d --no-show-raw-insn "$programme" > "$travail/dis"
retours=$(awk -v e="$(printf '%x' $((0x$entree)))" '
    found { sub(/:$/, "", $1); print $1; found = 0 }
    $2 == "bl" && $3 == e { found = 1 }' "$travail/dis")
fins=$(for r in $retours; do adresse "$r"; done | paste -sd,)

mkfifo "$travail/journal"
qemu-aarch64 -d in_asm,exec,nochain -D "$travail/journal" "$programme" "$type" > /dev/null 2>&1 &
qemu=$!
mawk -v debut="$(adresse "$entree")" -v fins="$fins" -v sortie="$travail/blocs" '
    BEGIN { n = split(fins, f, ","); for (i = 1; i <= n; i++) fin[f[i]] = 1; etat = 0 }
    /^IN:/ { bloc = 1; nb = 0; pc = ""; next }
    bloc && /^0x/ { if (nb == 0) { pc = substr($1, 3); sub(/:$/, "", pc) } nb++; next }
    bloc { if (pc != "") taille[pc] = nb; bloc = 0 }
    /^Trace/ {
        split($4, a, "/"); p = a[2]; sub(/^0+/, "", p)
        if (etat == 0) { if (p == debut) etat = 1; else next }
        if (p in fin) { for (k in vus) print k, vus[k], taille[k] > sortie; exit }
        vus[p]++
    }' "$travail/journal"
wait "$qemu" || true

python3 - "$travail" "$mca" "$base" <<'PY'
import re, subprocess, sys
travail, mca, base = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
code = {}
for ligne in open(travail + '/dis'):
    m = re.match(r'^\s+([0-9a-f]+):\t(\S+)(?:\t(.*))?$', ligne.rstrip('\n'))
    if not m:
        continue
    op, args = m.group(2), re.sub(r'\s*(//.*|<[^>]*>)', '', m.group(3) or '')
    if op in ('b', 'bl', 'cbz', 'cbnz', 'tbz', 'tbnz') or op.startswith('b.'):
        # A branch's target does not change its cost in llvm-mca's model.
        parties = [a.strip() for a in args.split(',')]
        parties[-1] = '.'
        args = ', '.join(parties)
    code[int(m.group(1), 16)] = (op + ' ' + args).strip()
blocs = []
for ligne in open(travail + '/blocs'):
    pc, n, t = ligne.split()
    blocs.append((int(pc, 16) - base, int(n), int(t)))
blocs.sort(key=lambda b: -b[1] * b[2])
total = sum(n * t for _, n, t in blocs)
instructions = cycles = 0
for debut, n, t in blocs:
    if instructions > 0.95 * total:
        break
    texte = [code.get(debut + 4 * i) for i in range(t)]
    if None in texte:
        continue
    r = subprocess.run([mca, '-mtriple=aarch64-linux-gnu', '-mcpu=cortex-a72', '-iterations=200'],
                       input='\n'.join(texte) + '\n', capture_output=True, text=True)
    m = re.search(r'Total Cycles:\s+(\d+)', r.stdout)
    if m:
        instructions += n * t
        cycles += n * int(m.group(1)) / 200
print('%d blocks, %.1f %% of the instructions executed: IPC %.2f on a Cortex-A72 (llvm-mca estimate)'
      % (len(blocs), 100 * instructions / total, instructions / cycles))
PY
