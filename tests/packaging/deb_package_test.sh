#!/bin/sh
# deb_package_test.sh BUILD_DIR PACKAGED_UDEV_RULES_DIR
# Packs the build with cpack -G DEB into a scratch folder, unpacks the package
# into a scratch root with dpkg -x and checks its files and its dependencies.
set -eu
build=$1
udev_dir=$2

scratch=$(mktemp -d /tmp/wzk_deb_test_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
}
set -- "$scratch"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "FAIL: expected one .deb in $scratch/out, found: $*" >&2; exit 1; }
deb=$1

dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb cannot read $deb"
mkdir "$scratch/root"
dpkg -x "$deb" "$scratch/root"
( cd "$scratch/root" && find . -type f -o -type l | sed 's|^\.||' | sort ) >"$scratch/files"

# Everything cmake --install installs, and nothing else: no test programs,
# no build files.
expected="$scratch/expected"
{
  printf '%s\n' /usr/bin/wzk_cli /usr/bin/wzk_gui "$udev_dir/60-wzk-torque-tester.rules" \
    /usr/share/applications/wzk_gui.desktop /usr/share/metainfo/de.kalvimo.wzk_station.metainfo.xml \
    /usr/share/man/man1/wzk_cli.1.gz /usr/share/man/man1/wzk_gui.1.gz \
    /usr/share/doc/wzk-station/changelog.gz /usr/share/doc/wzk-station/copyright
  for size in 48 64 128 256; do echo "/usr/share/icons/hicolor/${size}x${size}/apps/wzk_gui.png"; done
  for po in "$(dirname "$0")"/../../po/*.po; do echo "/usr/share/locale/$(basename "$po" .po)/LC_MESSAGES/wzk.mo"; done
  for po in "$(dirname "$0")"/../../po/cli/*.po; do echo "/usr/share/locale/$(basename "$po" .po)/LC_MESSAGES/wzk_cli.mo"; done
} | sort >"$expected"
missing=$(comm -23 "$expected" "$scratch/files")
[ -z "$missing" ] || fail "not in the package: $missing"
extra=$(comm -13 "$expected" "$scratch/files")
[ -z "$extra" ] || fail "unexpected files in the package: $extra"

for f in /usr/bin/wzk_cli /usr/bin/wzk_gui; do
  [ -x "$scratch/root$f" ] || fail "$f is not executable"
done
cmp -s "$scratch/root$udev_dir/60-wzk-torque-tester.rules" "$(dirname "$0")/../../packaging/60-wzk-torque-tester.rules" ||
  fail "the udev rule differs from packaging/60-wzk-torque-tester.rules"
head -c 8 "$scratch/root/usr/share/icons/hicolor/64x64/apps/wzk_gui.png" | od -An -tx1 | tr -d ' \n' |
  grep -qx 89504e470d0a1a0a || fail "the icon is no PNG file"
grep -qx 'Exec=wzk_gui' "$scratch/root/usr/share/applications/wzk_gui.desktop" ||
  fail "the desktop entry does not start wzk_gui"

depends=$(dpkg-deb -f "$deb" Depends)
for p in libsqlite3-0 libpq5 libcairo2 libusb-1.0-0 libconfuse2 libfltk1.3 libxml2 libfontconfig1 libstdc++6 libc6; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$p" || fail "Depends lacks $p: $depends"
done
# Every library the programs load comes from a package the Depends names.
for f in /usr/bin/wzk_cli /usr/bin/wzk_gui; do
  for lib in $(objdump -p "$scratch/root$f" | awk '/NEEDED/ {print $2}'); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64|64bit/ {print $NF; exit}')
    [ -n "$path" ] || { fail "$f needs $lib, which is not installed here"; continue; }
    pkg=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
    pkg=${pkg%%:*}
    [ -n "$pkg" ] || { fail "no package owns $path ($lib of $f)"; continue; }
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$pkg" || fail "$f needs $lib from $pkg, not in Depends: $depends"
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb"): $(wc -l <"$scratch/files") files, Depends: $depends"
