#!/bin/sh
# Writes the message template of the text domain "wzk_cli", the texts of the
# command line that a person reads:
#   po/cli/make_pot.sh OUTPUT.pot
# The English texts are the message ids, marked in src/cli with C_, CN_ and
# translated_text (src/cli/cli_text.h). Messages are in source order.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$1"
cd "$root"
find src/cli -name '*.cpp' -o -name '*.h' | LC_ALL=C sort > "$out.files"
# -k alone: none of xgettext's own keywords (gettext, dgettext, ...), whose
# texts belong to other domains.
xgettext --from-code=UTF-8 -k --keyword=C_ --keyword=CN_ --keyword=translated_text:1 --no-location \
  --package-name=wzk_cli --files-from="$out.files" -o "$out"
rm -f "$out.files"
