# Sourced by the tests that start nimbra-console: a scratch folder of the test's own,
# `travail`, and the processes the test starts (their ids added to `pids`) ended, the
# folder removed, on every exit. Under `set -m` each one is ended with its whole
# process group.
#
#   . console_essai.sh
#   exiger chromium node          # exit 77 (skipped) when one of them is absent
#   demarrer_console "$console"   # sets adresse, base, jeton; instances prints the API's list

travail=$(mktemp -d)
pids=() dossiers=()
finir() {
    # The last started first (a host before its JACK server, which it may wait on while
    # it closes), then whatever has not gone within 5 s killed outright.
    local i p signal
    for signal in TERM KILL; do
        for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
            p=${pids[i]}
            if [[ $- == *m* ]]; then
                kill -"$signal" -- "-$p" 2>/dev/null || kill -"$signal" "$p" 2>/dev/null
            else
                kill -"$signal" "$p" 2>/dev/null
            fi
        done
        [ "$signal" = KILL ] && break
        for _ in $(seq 50); do
            vivant=0
            for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && vivant=1; done
            [ $vivant -eq 0 ] && break
            sleep 0.1
        done
        [ $vivant -eq 0 ] && break
    done
    wait 2>/dev/null
    rm -rf "$travail" "${dossiers[@]}"
}
trap finir EXIT

exiger() { # command...
    local c
    for c in "$@"; do
        command -v "$c" >/dev/null || { echo "SKIP: $c absent"; exit 77; }
    done
}

# Starts nimbra-console with its HTTP server on a free port (arguments after the
# program are passed before --http 0) and reads the address it prints first: adresse
# (with the token), base (without it) and jeton.
demarrer_console() { # console [argument...]
    "$@" --http 0 > "$travail/console.out" 2> "$travail/console.err" &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$travail/console.out" ] && break; sleep 0.1; done
    adresse=$(head -n 1 "$travail/console.out")
    case "$adresse" in
        http://127.0.0.1:*/?jeton=*) ;;
        *) echo "ÉCHEC : pas d'adresse ($adresse)"; cat "$travail/console.err"; exit 1 ;;
    esac
    base=${adresse%%/?jeton=*}
    jeton=${adresse#*jeton=}
}

instances() { curl -s -H "X-Jeton: $jeton" "$base/api/instances"; }

# Runs a page script of page/ with node, beside the npm folder's node_modules (ES
# modules are resolved from the script's own folder), in a folder of its own there so
# that tests running at once never share a copy; gives node's exit status.
lancer_page() { # npm_dir script.mjs [argument...]
    local npm=$1 script=$2 dossier r
    shift 2
    dossier=$(mktemp -d "$npm/page-XXXXXX")
    dossiers+=("$dossier")
    cp "$(dirname "${BASH_SOURCE[0]}")/page/"*.mjs "$dossier/"
    node "$dossier/$script" "$@"
    r=$?
    rm -rf "$dossier"
    return $r
}
