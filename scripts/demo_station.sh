#!/usr/bin/env bash
# Prepares the demo working directory station/ (database with an operator,
# four tools and the simulated torque tester as row 1). With a display it
# opens the station's window on the demo type IA wrench and the shipped
# simulation input; without one it calibrates that wrench headless.
set -euo pipefail
build="$(cd "${1:?usage: demo_station.sh BUILD_DIR}" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cli="$build/src/cli/wzk_cli"
station="$root/station"
mkdir -p "$station/logfiles"
# The translations ("./po" of the working directory); LANG=en_US.UTF-8 shows English texts.
rm -rf "$station/po" && cp -r "$build/po" "$station/po"
cd "$station"

if [ ! -s kalvimo.db ]; then
  echo "Setting up the demo station in $station"
  "$cli" add-operator --name "Erika Mustermann" --supervisor "Max Mustermann" --uncertainty 0.002 >/dev/null
  # Row 1 is the torque tester of simulated runs.
  sqlite3 kalvimo.db "INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date,
    calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement)
    VALUES (1, 'SIM-0001', 'Vantrel GmbH & Co. KG', 'WZK-300 (simulated)', '2027-06-30', '2026-06-30',
    'DKD-K-12345 2026-06', 300, 0.01, 0.002);"
  "$cli" add-tool --equipment PM-0101 --serial A-1/2 --manufacturer Demo --model "Beam 100" --type IA \
    --direction both --min 10 --max 100 --resolution 0.5 --lever-length 0.42 >/dev/null
  "$cli" add-tool --equipment PM-0102 --serial K-2207 --manufacturer Demo --model "Click 60" --type IIA \
    --direction cw --min 12 --max 60 --resolution 0.2 --lever-length 0.35 >/dev/null
  "$cli" add-tool --equipment PM-0103 --serial F-0815 --manufacturer Demo --model "Fixed 25" --type IIB \
    --direction cw --min 25 --max 25 --resolution 0.1 --lever-length 0.25 >/dev/null
  "$cli" add-tool --equipment PM-0104 --serial S-4711 --manufacturer Demo --model "Driver 5" --type IIF \
    --direction cw --min 3 --max 5 --resolution 0.05 >/dev/null
fi

gui="$build/src/ui/wzk_gui"
if [ -n "${DISPLAY:-}" ] && [ -x "$gui" ]; then
  echo "Opening the station's window on tool 1 with the simulation input demo/demo_IA_10-100Nm.sim"
  echo "Working directory: $station (database kalvimo.db, raw torque logs in logfiles/)"
  exec "$gui" 1 "$root/demo/demo_IA_10-100Nm.sim"
fi

echo "Calibrating tool 1 (type IA, 10-100 Nm, both directions) after DIN EN ISO 6789 on simulated input"
set +e
"$cli" calibrate --db kalvimo.db --tool 1 --operator 1 --procedure iso6789 --temperature 21.5 --humidity 45 \
  --sim "$root/demo/demo_IA_10-100Nm.sim"
status=$?
set -e
echo "Working directory: $station (database kalvimo.db, raw torque logs in logfiles/)"
exit $status
