#!/bin/sh
# Writes the message template of the text domain "wzk" from the sources:
#   po/make_pot.sh OUTPUT.pot
# The German texts are the message ids; markers at their start ("*", "#",
# "+", "-") are part of the ids and kept. Messages are in source order.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
cd "$root"
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort > "$out.files"
xgettext --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=P_:1c,2 --keyword=translated_format --no-location \
  --package-name=wzk --files-from="$out.files" -o "$out"
rm -f "$out.files"
