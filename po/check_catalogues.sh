#!/bin/sh
# Checks that every catalogue is complete and clean:
#   po/check_catalogues.sh [SCRATCH_DIR [CATALOGUE_DIR]]   (default: po/)
# - every language the window offers (src/ui/lang.cpp, German aside) has a
#   catalogue <lang>.po;
# - every message the sources use has a translation in each catalogue, and no
#   catalogue holds a fuzzy, untranslated or obsolete entry;
# - msgfmt --check passes without a single warning (formats, header).
# After new texts: cmake --build build --target pot, then for each catalogue
#   msgmerge --no-fuzzy-matching -U po/LANG.po po/wzk.pot
# fill in the new msgstr entries, msgattrib --no-obsolete, and run this.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch=${1:-$(mktemp -d)}
catalogues=${2:-$root/po}
mkdir -p "$scratch"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$root/po/make_pot.sh" "$scratch/sources.pot"
offered=$(grep -o '{"[a-z][a-z]", "[a-z][a-z]_[A-Z][A-Z]' "$root/src/ui/lang.cpp" | cut -c3-4 | grep -v '^de$')
[ -n "$offered" ] || fail "no language found in src/ui/lang.cpp"
for lang in $offered; do
  [ -f "$catalogues/$lang.po" ] || fail "the window offers '$lang', but $lang.po is missing"
done

for po in "$catalogues"/*.po; do
  lang=$(basename "$po" .po)
  msgcmp "$po" "$scratch/sources.pot" 2>"$scratch/$lang.cmp" || fail "$lang.po lacks translations: $(cat "$scratch/$lang.cmp")"
  for kind in only-fuzzy untranslated only-obsolete; do
    n=$(msgattrib --$kind --no-wrap "$po" | grep -c '^msgid ' || true)
    # msgattrib keeps the header entry (msgid "") when it prints anything.
    [ "$n" -le 1 ] || fail "$lang.po has $((n - 1)) entries that are $kind: $(msgattrib --$kind --no-wrap "$po" | grep '^msgid ' | tail -n +2 | head -3)"
  done
  if ! msgfmt --check -o /dev/null "$po" 2>"$scratch/$lang.fmt" || [ -s "$scratch/$lang.fmt" ]; then
    fail "msgfmt --check $lang.po: $(cat "$scratch/$lang.fmt")"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "catalogues complete: $(cd "$catalogues" && ls *.po | tr '\n' ' ')"
