#!/usr/bin/env bash
# Cost of an idle session: N instances (default 64) of Nimbra's LV2 in one process,
# each played for half a second then left with the transport stopped; CPU of all
# the process's threads together over S seconds (default 10), threads, wake-ups
# and the memory each extra instance adds. Dragonfly Hall follows for reference.
#
# Usage, from the source folder after building the targets Nimbra_LV2 and banc_lv2:
#   bench/lv2/session.sh [build folder, default build] [N] [S]
set -euo pipefail
construction=$(cd "${1:-build}" && pwd)
instances=${2:-64}
secondes=${3:-10}
export LV2_PATH="$construction/Nimbra_artefacts/Release/LV2:/usr/lib/lv2:/usr/local/lib/lv2"
for uri in https://nimbra.audio/plugins/nimbra https://github.com/michaelwillis/dragonfly-reverb; do
    "$construction/bench/lv2/banc_lv2" --session "$uri" --instances "$instances" --secondes "$secondes"
    echo
done
