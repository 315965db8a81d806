#!/usr/bin/env bash
# What the test suite left behind, checked once ctest has ended (./nimbra.sh test):
#
#   apres_suite.sh MARQUE JUNIT.xml TEMPORAIRE
#
# - processes still running that carry NIMBRA_SUITE=MARQUE in their environment (every
#   process the suite started inherits it): named, then stopped; the check fails;
# - files left in TEMPORAIRE, the TMPDIR the suite ran with: named; the check fails;
# - tests that were skipped (ctest's JUnit report), each with the reason it printed:
#   named; the check fails when NIMBRA_AUCUN_SAUT=1 (CI, which installs everything the
#   tests need), not on a machine that lacks a tool or a display.
set -u
marque=$1
junit=$2
temporaire=$3
echec=0

restants=()
for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    { tr '\0' '\n' < "$environ"; } 2>/dev/null | grep -qxF "NIMBRA_SUITE=$marque" && restants+=("$pid")
done
if [ ${#restants[@]} -gt 0 ]; then
    echo "ÉCHEC : processus laissés par la suite (arrêtés maintenant) :"
    ps -o pid=,args= -p "$(IFS=,; echo "${restants[*]}")"
    kill -TERM "${restants[@]}" 2>/dev/null
    for _ in $(seq 30); do
        vivants=0
        for p in "${restants[@]}"; do kill -0 "$p" 2>/dev/null && vivants=1; done
        [ $vivants -eq 0 ] && break
        sleep 0.1
    done
    kill -KILL "${restants[@]}" 2>/dev/null
    echec=1
fi

if [ -d "$temporaire" ] && [ -n "$(ls -A "$temporaire")" ]; then
    echo "ÉCHEC : fichiers laissés dans le dossier temporaire de la suite ($temporaire) :"
    ls -A "$temporaire" | sed 's/^/  /'
    echec=1
fi

# A skipped test is a <testcase> holding <skipped .../>; its reason is the line the test
# printed: "SKIP: ..." for the scripts, the line after "...: Skipped" for GoogleTest.
if [ -f "$junit" ]; then
    sauts=$(awk '
        /<testcase / { nom = $0; sub(/.*<testcase name="/, "", nom); sub(/".*/, "", nom); saute = 0; raison = ""; apres = 0 }
        /<skipped/ { saute = 1 }
        saute && apres && raison == "" { raison = $0 }
        saute && /: Skipped$/ { apres = 1 }
        saute && /SKIP: / && raison == "" { raison = $0; sub(/.*SKIP: /, "", raison) }
        /<\/testcase>/ { if (saute) { gsub(/^[ \t]+/, "", raison); print "  " nom " : " (raison == "" ? "(sans raison)" : raison) } saute = 0 }
    ' "$junit")
    if [ -n "$sauts" ]; then
        echo "tests sautés :"
        printf '%s\n' "$sauts"
        if [ "${NIMBRA_AUCUN_SAUT:-0}" = 1 ]; then
            echo "ÉCHEC : NIMBRA_AUCUN_SAUT=1 et des tests ont été sautés"
            echec=1
        fi
    fi
else
    echo "ÉCHEC : pas de rapport JUnit ($junit)"
    echec=1
fi
exit $echec
