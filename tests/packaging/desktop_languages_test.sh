#!/bin/sh
# The desktop entry and the AppStream metainfo name the program in every
# language the window offers: desktop_languages_test.sh SOURCE_DIR
set -eu
root=$1
languages=$(grep -o '{"[a-z][a-z]", "[a-z][a-z]_[A-Z][A-Z]' "$root/src/ui/lang.cpp" | cut -c3-4 | grep -v '^en$')
[ -n "$languages" ] || { echo "FAIL: no language found in src/ui/lang.cpp" >&2; exit 1; }
failures=0
for l in $languages; do
  for key in Name Comment Keywords; do
    grep -q "^$key\[$l\]=" "$root/packaging/wzk_gui.desktop" || { echo "FAIL: wzk_gui.desktop has no $key[$l]" >&2; failures=$((failures + 1)); }
  done
  for element in name summary; do
    grep -q "<$element xml:lang=\"$l\">" "$root/packaging/de.kalvimo.wzk_station.metainfo.xml" ||
      { echo "FAIL: the metainfo has no <$element xml:lang=\"$l\">" >&2; failures=$((failures + 1)); }
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "desktop entry and metainfo carry: $languages" | tr '\n' ' '
