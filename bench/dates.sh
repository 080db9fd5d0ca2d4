#!/bin/sh
# Date arithmetic next to Python's datetime, in one run: a million steps of
# adding a day to a date and reading its weekday and day of the month, and
# a million of adding a day to a date with a time and a zone and reading
# its month and hour, and a million of taking a day from a date and reading
# its day of the year and year, the sums of those printed by both sides so
# that they are seen to agree. Prints the best of three CPU times of each
# side and the ratio (qor / Python: below 1 means qor is faster). qor's time
# is its script's less that of a script that only starts.
#
# A run on an 8-core x86-64 machine shared with other work gave 2.6 (3.0
# to 3.1 before a day added within the month changed only the day bits and
# the operator took its fast path; 4.0 to 4.3 before a path named its date
# field with one look-up), and 2.5 for the dates with a time and a zone;
# most of what is left is the evaluation of the paths and the loop. Later,
# runs gave 1.9 to 2.0, 1.8 and 0.2 for the three rows (2.2 to 2.4, 2.0 and
# 0.2 in the same runs before a date's day number and weekday came from
# unsigned divisions of its packed word and a path named its field inline).
# Usage: bench/dates.sh [QOR_BINARY]   (default build-bench/qor)
. "$(dirname "$0")/script_setup.sh"

cat > "$work/days.qor" <<'QOR'
Qor []
d: 1-Jan-2000 sum: 0
loop 1000000 [d: d + 1 sum: sum + d/weekday + d/day]
print sum
QOR
cat > "$work/stamps.qor" <<'QOR'
Qor []
d: 1-Jan-2000/10:30+05:30 sum: 0
loop 1000000 [d: d + 1 sum: sum + d/month + d/hour]
print sum
QOR

cat > "$work/years.qor" <<'QOR'
Qor []
d: 31-Dec-2800 sum: 0
loop 1000000 [d: d - 1 sum: sum + d/julian + d/year]
print sum
QOR

python3 - "$qor" "$work" <<'PY'
import datetime, sys
sys.path.insert(0, "bench")
from qor_vs_python import compare
qor, work = sys.argv[1], sys.argv[2]

def days():
    d, total, one = datetime.date(2000, 1, 1), 0, datetime.timedelta(days=1)
    for _ in range(1000000):
        d = d + one
        total += d.isoweekday() + d.day
    return total

def stamps():
    zone = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
    d, total, one = datetime.datetime(2000, 1, 1, 10, 30, tzinfo=zone), 0, datetime.timedelta(days=1)
    for _ in range(1000000):
        d = d + one
        total += d.month + d.hour
    return total

def years():
    d, total, one = datetime.date(2800, 12, 31), 0, datetime.timedelta(days=1)
    for _ in range(1000000):
        d = d - one
        total += d.timetuple().tm_yday + d.year
    return total

compare(qor, work, (("date + 1, /weekday, /day (1M)", "days.qor", days),
                    ("zoned date + 1, /month, /hour (1M)", "stamps.qor", stamps),
                    ("date - 1, /julian, /year (1M)", "years.qor", years)), width=36)
PY
