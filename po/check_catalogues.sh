#!/bin/sh
# Checks that every catalogue is complete and clean:
#   po/check_catalogues.sh [SCRATCH_DIR [CATALOGUE_DIR]]   (default: po/)
# Two text domains: "wzk" (German message ids, CATALOGUE_DIR/<lang>.po) and
# the command line's "wzk_cli" (English message ids, CATALOGUE_DIR/cli/<lang>.po).
# - every language the window offers (src/ui/lang.cpp) has a catalogue of
#   each domain but for the language of its message ids;
# - every message the sources use has a translation in each catalogue, and no
#   catalogue holds a fuzzy, untranslated or obsolete entry;
# - msgfmt --check passes without a single warning (formats, header).
# After new texts: cmake --build build --target pot (pot_cli for wzk_cli),
# then for each catalogue
#   msgmerge --no-fuzzy-matching -U po/LANG.po po/wzk.pot
#   msgmerge --no-fuzzy-matching -U po/cli/LANG.po po/cli/wzk_cli.pot
# fill in the new msgstr entries, msgattrib --no-obsolete, and run this.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch=${1:-$(mktemp -d)}
catalogues=${2:-$root/po}
mkdir -p "$scratch"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

offered=$(grep -o '{"[a-z][a-z]", "[a-z][a-z]_[A-Z][A-Z]' "$root/src/ui/lang.cpp" | cut -c3-4)
[ -n "$offered" ] || fail "no language found in src/ui/lang.cpp"

# check_domain DIR POT SOURCE_LANGUAGE: the catalogues DIR/*.po against the
# messages of the sources in POT; SOURCE_LANGUAGE is that of the message ids.
check_domain() {
  dir=$1 pot=$2 source_language=$3
  prefix=${dir#"$catalogues"}
  prefix=${prefix#/}
  prefix=${prefix:+$prefix/}
  for lang in $offered; do
    [ "$lang" = "$source_language" ] || [ -f "$dir/$lang.po" ] ||
      fail "the window offers '$lang', but $prefix$lang.po is missing"
  done
  for po in "$dir"/*.po; do
    [ -f "$po" ] || continue
    lang=$(basename "$po" .po)
    name=$prefix$lang.po
    report="$scratch/$(echo "$name" | tr / _)"
    msgcmp "$po" "$pot" 2>"$report.cmp" || fail "$name lacks translations: $(cat "$report.cmp")"
    for kind in only-fuzzy untranslated only-obsolete; do
      n=$(msgattrib --$kind --no-wrap "$po" | grep -c '^msgid ' || true)
      # msgattrib keeps the header entry (msgid "") when it prints anything.
      [ "$n" -le 1 ] || fail "$name has $((n - 1)) entries that are $kind: $(msgattrib --$kind --no-wrap "$po" | grep '^msgid ' | tail -n +2 | head -3)"
    done
    if ! msgfmt --check -o /dev/null "$po" 2>"$report.fmt" || [ -s "$report.fmt" ]; then
      fail "msgfmt --check $name: $(cat "$report.fmt")"
    fi
  done
}

"$root/po/make_pot.sh" "$scratch/sources.pot"
check_domain "$catalogues" "$scratch/sources.pot" de
"$root/po/cli/make_pot.sh" "$scratch/cli_sources.pot"
check_domain "$catalogues/cli" "$scratch/cli_sources.pot" en
[ "$failures" -eq 0 ] || exit 1
echo "catalogues complete: $(cd "$catalogues" && ls *.po | tr '\n' ' ')and for the command line: $(cd "$catalogues/cli" && ls *.po | tr '\n' ' ')"
