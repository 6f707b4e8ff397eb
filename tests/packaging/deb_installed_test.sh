#!/bin/sh
# deb_installed_test.sh BUILD_DIR
# The Debian package as a new user meets it: built with cpack, checked with
# lintian, desktop-file-validate and appstreamcli (no error, no warning),
# unpacked with dpkg -x into a scratch root, and its programs run from an
# empty home directory with no po/ in sight: --version, a calibration on a
# simulation input whose raw log lands in the per-user station, the step
# names and verdicts from the installed catalogues, the certificate's
# document information, and both manual pages.
set -eu
build=$1
scratch=$(mktemp -d /tmp/wzk_deb_installed_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
}
deb=$(ls "$scratch"/out/*.deb)

# lintian: information tags may stay; no error, no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>&1 || fail "lintian: $(cat "$scratch/lintian")"
grep -E '^[EW]: ' "$scratch/lintian" && fail "lintian reports errors or warnings"

root=$scratch/root
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/wzk_gui.desktop" >"$scratch/desktop" 2>&1 ||
  fail "desktop-file-validate: $(cat "$scratch/desktop")"
[ ! -s "$scratch/desktop" ] || fail "desktop-file-validate says: $(cat "$scratch/desktop")"
for m in "$root"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net --pedantic "$m" >"$scratch/appstream" 2>&1 || fail "appstreamcli validate: $(cat "$scratch/appstream")"
  grep -E '^[EW]: ' "$scratch/appstream" && fail "appstreamcli reports errors or warnings in $m"
done
for size in 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/wzk_gui.png
  [ -f "$icon" ] || { fail "no icon of $size pixels"; continue; }
  # The PNG's width and height, big-endian at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
for page in wzk_cli wzk_gui; do
  f=$root/usr/share/man/man1/$page.1.gz
  out=$(MANWIDTH=100 man --warnings -l "$f" 2>"$scratch/man.err") || fail "man -l $f"
  [ ! -s "$scratch/man.err" ] || fail "man -l $f warns: $(cat "$scratch/man.err")"
  echo "$out" | grep -q "EXIT STATUS" || fail "the manual page $page has no EXIT STATUS"
done
# Every command of wzk_cli is in its manual page.
for cmd in $("$root/usr/bin/wzk_cli" --help | awk '/^  [a-z]/ {print $1}'); do
  zcat "$root/usr/share/man/man1/wzk_cli.1.gz" | sed 's/\\-/-/g' | grep -q "^\.B $cmd\b" || fail "wzk_cli.1 lacks the command $cmd"
done

# An empty home directory, a working directory that is no station, no po/.
home=$scratch/home
work=$scratch/work
mkdir "$home" "$work"
cd "$work"
run() { env -u XDG_DATA_HOME -u LANGUAGE HOME="$home" LANG=C.UTF-8 "$@"; }
cli=$root/usr/bin/wzk_cli
for p in wzk_cli wzk_gui; do
  v=$(run "$root/usr/bin/$p" --version) || fail "$p --version failed"
  echo "$v" | grep -qx "$p (wzk-station) [0-9][0-9.]*" || fail "$p --version says: $v"
done

station=$home/.local/share/wzk-station
run "$cli" add-operator --name "Erika Mustermann" --supervisor Max --uncertainty 0.002 >/dev/null || fail "add-operator"
[ -f "$station/kalvimo.db" ] || fail "the database is not in the per-user station $station"
[ -d "$station/logfiles" ] || fail "the per-user station has no logfiles/"
[ ! -e "$work/kalvimo.db" ] || fail "a database was created in the working directory"
sqlite3 "$station/kalvimo.db" "INSERT INTO torque_tester (id, serial_number, manufacturer, model,
  next_calibration_date, calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement)
  VALUES (1, 'SIM-1', 'Vantrel', 'WZK-300', '2099-06-30', '2026-06-30', 'K-7', 300, 0.01, 0.002);"
run "$cli" add-tool --type IA --direction cw --min 10 --max 50 --resolution 0.1 --equipment PM-0101 --serial A-1 \
  --manufacturer Demo --model Beam >/dev/null || fail "add-tool"
# The input is named relative to the working directory the user is in.
run "$cli" simulate --type IA --direction cw --min 10 --max 50 --out run.sim >/dev/null || fail "simulate"
[ -f "$work/run.sim" ] || fail "simulate --out run.sim did not write into the working directory"

calibrate() { run env "$@" "$cli" calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 \
  --sim run.sim --no-open; }
calibrate LANG=en_US.UTF-8 >"$scratch/en.out" 2>&1 || fail "calibrate (English): $(cat "$scratch/en.out")"
grep -q "Peak measurement type I" "$scratch/en.out" || fail "no English step name: $(tail -3 "$scratch/en.out")"
grep -q "Zeroing the torque tester" "$scratch/en.out" || fail "no English step name for the zeroing"
grep -q "verdict: Calibration within tolerance" "$scratch/en.out" || fail "no English verdict: $(tail -2 "$scratch/en.out")"
n=$(ls "$station"/logfiles/*.log | grep -vc 'wzk_cli\.log$')
[ "$n" -eq 1 ] || fail "expected one raw log in $station/logfiles, found $n"
[ ! -e "$work/logfiles" ] || fail "logfiles/ was created in the working directory"

# French, Spanish and Italian from the installed catalogues (LANGUAGE picks
# the catalogue while the English locale formats).
for case in "fr|Mise à zéro de l'appareil de mesure|Étalonnage dans la tolérance" \
            "es|Puesta a cero del equipo de medida|Calibración dentro de tolerancia" \
            "it|Azzeramento dello strumento di misura|Taratura entro la tolleranza"; do
  lang=${case%%|*}; rest=${case#*|}; step=${rest%%|*}; verdict=${rest#*|}
  calibrate LANG=en_US.UTF-8 LANGUAGE=$lang >"$scratch/$lang.out" 2>&1 || fail "calibrate ($lang)"
  grep -qF "$step" "$scratch/$lang.out" || fail "$lang: no step name '$step'"
  grep -qF "verdict: $verdict" "$scratch/$lang.out" || fail "$lang: no verdict '$verdict': $(tail -1 "$scratch/$lang.out")"
done

pdf=$(sed -n 's/^certificate: //p' "$scratch/en.out")
[ -f "$pdf" ] || fail "no certificate: $pdf"
case "$pdf" in "$station"/*) ;; *) fail "the certificate $pdf is not in the station $station" ;; esac
pdfinfo "$pdf" >"$scratch/pdfinfo" || fail "pdfinfo $pdf"
for line in "Title: *Kalibrierschein PM-0101, Seriennummer A-1" "Subject: *DIN EN ISO 6789:2003-10, Kalibrierung nach DIN EN ISO 6789" \
            "Keywords: *PM-0101, A-1, Kalibrierung 1" "Author: *Vantrel GmbH & Co. KG" "Creator: *wzk-station [0-9.]*" \
            "CreationDate: *[A-Z][a-z][a-z] "; do
  grep -q "^$line" "$scratch/pdfinfo" || fail "pdfinfo lacks '$line': $(cat "$scratch/pdfinfo")"
done
# The certificate stays German with English below, whatever the language.
pdftotext "$pdf" - | grep -q "Kalibrierschein" || fail "the certificate is not German"

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): lintian, desktop entry and metainfo clean; installed programs calibrate in $station"
