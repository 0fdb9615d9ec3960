#!/usr/bin/env bash
# Peer-to-peer send + receive of tov_sync_bench against vdirsyncer (Debian
# package vdirsyncer) syncing the same items between two folders on the
# same disk, one after the other in one run:
#   appointments  the benchmark's events as .ics files (one event a file,
#                 every third a weekly series of ten with one occurrence
#                 moved, as SaveAppointment in Sync_bench.cpp makes them)
#   contacts      its contacts as .vcf cards (as SaveContact makes them)
# Usage: tests/sync_bench_vs_vdirsyncer.sh BENCH [N] [KIND...]
#   BENCH  the release build's tov_sync_bench; N defaults to 10000; KIND
#          appointments and/or contacts (default both).
# Prints each side's wall and CPU seconds and the ratio engine / vdirsyncer.
set -euo pipefail
bench=${1:?usage: $0 BENCH [N] [KIND...]}
n=${2:-10000}
shift $(( $# >= 2 ? 2 : 1 ))
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(appointments contacts)
command -v vdirsyncer >/dev/null || { echo "vdirsyncer is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tov_vs_vdirsyncer.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The items, as the benchmark's generators describe them.
generate() {  # kind folder n
  python3 - "$1" "$2" "$3" <<'EOF'
import datetime, os, sys
kind, folder, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
lines = ["1. Minutes of the last meeting and the actions still open.",
         "2. The budget for the next quarter, travel included.",
         "3. Staffing of the spring projects; who covers the holidays.",
         "4. Anything else; bring the printed drawings and the figures.",
         "Dial-in: see the invitation. Room booked until noon."]
def body(i):
    return "\n".join(["Agenda for meeting %d:" % i] + [lines[(i + k) % 5] for k in range(5)])
def esc(t):
    return t.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,").replace("\n", "\\n")
def stamp(d):
    return d.strftime("%Y%m%dT%H%M%S")
monday = datetime.datetime(2024, 3, 4)
categories = ["Work", "Work, Project X", "Private", "Travel, Work"]
for i in range(n):
    uid = "tov-bench-%s-%d" % (kind, i)
    if kind == "appointments":
        day = monday + datetime.timedelta(days=i % 365)
        start = day + datetime.timedelta(seconds=(8 + i % 9) * 3600 + (i % 4) * 900)
        end = start + datetime.timedelta(minutes=45)
        def event(extra, s, e, location):
            return (["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20240301T090000Z"] + extra +
                    ["DTSTART:" + stamp(s), "DTEND:" + stamp(e), "SUMMARY:Meeting %d" % i,
                     "LOCATION:" + location, "DESCRIPTION:" + esc(body(i)),
                     "CATEGORIES:" + categories[i % 4].replace(", ", ","),
                     "TRANSP:OPAQUE", "BEGIN:VALARM", "ACTION:DISPLAY",
                     "DESCRIPTION:Reminder", "TRIGGER:-PT15M", "END:VALARM", "END:VEVENT"])
        out = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//tov bench//EN"]
        if i % 3 == 0:
            out += event(["RRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=10"], start, end, "Room %d" % (i % 40))
            moved = start + datetime.timedelta(days=14)
            out += event(["RECURRENCE-ID:" + stamp(moved)], moved + datetime.timedelta(hours=1),
                         moved + datetime.timedelta(hours=1, minutes=45), "Room 99")
        else:
            out += event([], start, end, "Room %d" % (i % 40))
        out.append("END:VCALENDAR")
        name = uid + ".ics"
    else:
        s = str(i)
        out = ["BEGIN:VCARD", "VERSION:3.0", "UID:" + uid, "N:Berg;Anna%s;;;" % s,
               "FN:Anna%s Berg" % s, "X-FILE-AS:Berg\\, Anna" + s,
               "ORG:Company %d" % (i % 50), "EMAIL;TYPE=INTERNET:anna%s@example.org" % s,
               "TEL;TYPE=WORK:+49 30 100 " + s, "TEL;TYPE=HOME:+49 30 200 " + s,
               "TEL;TYPE=CELL:+49 170 300 " + s,
               "ADR;TYPE=WORK:;;Main Street %d;Berlin;;10115;" % (1 + i % 200),
               "ADR;TYPE=HOME:;;Garden Lane %d;Potsdam;;;" % (1 + i % 90),
               "CATEGORIES:" + ["Business", "Friends", "Business,Club", "Family"][i % 4],
               "NOTE:" + esc(body(i))]
        if i % 3 == 0:
            out.append("BDAY:%04d-%02d-%02d" % (1950 + i % 50, 1 + i % 12, 1 + i % 28))
        out.append("END:VCARD")
        name = uid + ".vcf"
    with open(os.path.join(folder, name), "w", newline="") as f:
        f.write("\r\n".join(out) + "\r\n")
EOF
}

seconds() {  # the wall and CPU seconds of a command, from /proc's accounting
  python3 - "$@" <<'EOF'
import os, resource, subprocess, sys, time
t = time.monotonic()
rc = subprocess.call(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - t
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f %d" % (wall, r.ru_utime + r.ru_stime, rc))
EOF
}

for kind in "${kinds[@]}"; do
  ext=ics; [ "$kind" = contacts ] && ext=vcf
  dir="$work/$kind"
  generate "$kind" "$dir/a/items" "$n"
  mkdir -p "$dir/b/items" "$dir/status"
  cat >"$dir/config" <<EOF
[general]
status_path = "$dir/status"

[pair items]
a = "a"
b = "b"
collections = null

[storage a]
type = "filesystem"
path = "$dir/a/items"
fileext = ".$ext"

[storage b]
type = "filesystem"
path = "$dir/b/items"
fileext = ".$ext"
EOF
  vdirsyncer -c "$dir/config" discover >/dev/null 2>&1 </dev/null || true
  read -r vd_wall vd_cpu vd_rc < <(seconds vdirsyncer -c "$dir/config" sync)
  copied=$(find "$dir/b/items" -name "*.$ext" | wc -l)
  [ "$vd_rc" = 0 ] && [ "$copied" = "$n" ] ||
    { echo "vdirsyncer: exit $vd_rc, $copied of $n $kind copied" >&2; exit 1; }
  rm -rf "$dir"

  out="$work/$kind.bench"
  (cd "$work" && "$bench" --peer --send-receive --n "$n" --kind "$kind" >"$out" 2>&1) ||
    { echo "tov_sync_bench failed:" >&2; tail -20 "$out" >&2; exit 1; }
  read -r send_wall send_cpu < <(sed -n 's/^row: \(.*, \)\{0,1\}peer-to-peer: send, N = [0-9]*: \([0-9.]*\) s, \([0-9.]*\) s cpu.*/\2 \3/p' "$out") ||
    { echo "no send row in $out" >&2; exit 1; }
  read -r recv_wall recv_cpu < <(sed -n 's/^row: \(.*, \)\{0,1\}peer-to-peer: receive, N = [0-9]*: \([0-9.]*\) s, \([0-9.]*\) s cpu.*/\2 \3/p' "$out") ||
    { echo "no receive row in $out" >&2; exit 1; }
  python3 - "$kind" "$n" "$send_wall" "$recv_wall" "$send_cpu" "$recv_cpu" "$vd_wall" "$vd_cpu" <<'EOF'
import sys
kind, n = sys.argv[1], int(sys.argv[2])
sw, rw, sc, rc, vw, vc = map(float, sys.argv[3:])
print("%s, N = %d: engine send + receive %.2f s (%.2f s cpu); vdirsyncer %.2f s (%.2f s cpu); "
      "engine / vdirsyncer %.2f wall, %.2f cpu" % (kind, n, sw + rw, sc + rc, vw, vc,
                                                   (sw + rw) / vw, (sc + rc) / vc))
EOF
done
