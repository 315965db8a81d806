#!/usr/bin/env bash
# Validates the LV2 bundle's Turtle against the LV2 schemas with sord_validate.
#
# Any report fails the test.
#
#   test_ttl.sh BUNDLE [SCHEMAS_DIR]      exit 77 (skipped) without sord_validate
set -u
bundle=$1
schemas=${2:-/usr/lib/lv2}

if ! command -v sord_validate >/dev/null || [ ! -f "$schemas/core.lv2/lv2core.ttl" ]; then
    echo "SKIP: sord_validate (paquet sordi) ou les schémas LV2 (paquet lv2-dev) sont absents"
    exit 77
fi

# The schemas only: plug-in bundles installed beside them (other packages) are not ours
# to judge. Bundles that describe a plug-in are left out.
mapfile -t fichiers < <(find "$schemas" -name '*.ttl' | sort | while read -r f; do
    grep -qs -E 'a +lv2:Plugin|a +<http://lv2plug.in/ns/lv2core#Plugin>' "$(dirname "$f")/manifest.ttl" || echo "$f"
done)
rapport=$(sord_validate "${fichiers[@]}" "$bundle"/*.ttl 2>&1)
echo "$rapport"

# Each report is an "error:" or "warning:" line followed by its subject, predicate, object.
rapports=$(printf '%s\n' "$rapport" | awk '
    /^(error|warning):/ { if (bloc != "") print bloc; bloc = $0; n = 0; next }
    /^       / && bloc != "" { bloc = bloc " | " $1; next }
    END { if (bloc != "") print bloc }')

if [ -n "$rapports" ]; then
    echo
    echo "Rapports :"
    echo "$rapports"
    exit 1
fi
echo "TTL conforme"
