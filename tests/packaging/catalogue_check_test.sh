#!/bin/sh
# catalogue_check_test.sh SOURCE_DIR
# The catalogue check finds each kind of gap: a copy of the catalogues with
# one missing language, one untranslated, one fuzzy and one broken format.
set -eu
src=$1
scratch=$(mktemp -d /tmp/wzk_po_check_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The real catalogues pass.
"$src/po/check_catalogues.sh" "$scratch/real" >/dev/null || fail "the catalogues in po/ are not complete"

mkdir -p "$scratch/po/cli"
cp "$src"/po/*.po "$scratch/po/"
cp "$src"/po/cli/*.po "$scratch/po/cli/"
rm "$scratch/po/it.po" "$scratch/po/cli/es.po"
# The command line's French: the translation of "this text" emptied.
sed -i '/^msgid "this text"$/{n;s/^msgstr .*/msgstr ""/}' "$scratch/po/cli/fr.po"
# fr: the translation of "Ja" emptied; es: "Nein" marked fuzzy; en: a format
# that reads an argument as a number where the German reads a text.
sed -i '/^msgid "Ja"$/{n;s/^msgstr .*/msgstr ""/}' "$scratch/po/fr.po"
sed -i 's/^msgid "Nein"$/#, fuzzy\nmsgid "Nein"/' "$scratch/po/es.po"
sed -i 's/^msgstr "Unknown type \\"%s\\": no calibration possible"$/msgstr "Unknown type \\"%d\\": no calibration possible"/' \
  "$scratch/po/en.po"
grep -q 'Unknown type \\"%d\\"' "$scratch/po/en.po" || fail "the test could not break the format in en.po"

if "$src/po/check_catalogues.sh" "$scratch/broken" "$scratch/po" 2>"$scratch/err" >/dev/null; then
  fail "the check passed catalogues with gaps"
fi
for expected in "offers 'it', but it.po is missing" "fr.po lacks translations" "es.po has 1 entries that are only-fuzzy" \
                "fr.po has 1 entries that are untranslated" "msgfmt --check en.po" \
                "offers 'es', but cli/es.po is missing" "cli/fr.po lacks translations" \
                "cli/fr.po has 1 entries that are untranslated"; do
  grep -qF "$expected" "$scratch/err" || fail "the check did not say: $expected"
done
[ "$failures" -eq 0 ] || { cat "$scratch/err" >&2; exit 1; }
echo "catalogue check: finds a missing language, an untranslated, a fuzzy entry and a broken format, in both text domains"
