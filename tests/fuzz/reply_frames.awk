# One reply-log line ("status hex...") to the device_replies frame, as hex.
{
  n = NF - 1
  if ($1 == 0) { printf "%02x", n; for (i = 2; i <= NF; i++) printf "%s", $i }
  else if ($1 == -7 && n > 0) { printf "f8%02x", n; for (i = 2; i <= NF; i++) printf "%s", $i }
  else if ($1 == -7) printf "f0"
  else if ($1 == -1) printf "f1"
  else if ($1 == -4) printf "f2"
  else if ($1 == -9) printf "f3"
  else if ($1 == -8) printf "f4"
  else if ($1 == -10) printf "f5"
  else printf "f0"
}
