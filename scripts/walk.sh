#!/usr/bin/env bash
# The long walk of sequences: many seeds, each in a process of its own (a
# crash or a hang ends that seed only), at most two at a time, until the
# seed count or the time limit is reached. Prints the figures at the end:
# seeds, steps, forms reached, and every finding, known or new, with the
# seeds that met it.
#
#   scripts/walk.sh [--seeds N] [--minutes M] [--first S] [--steps K] [--jobs J] [--build DIR] [--out DIR]
#
# --build names a build folder (a sanitizer build of one's own, say); its
# tests/program_sequence_walk_tests is run. Each seed's steps stay in
# OUT/steps/seed-S.steps; OUT/report.txt has a line per seed; a seed that
# crashed, hung or made a sanitizer report has its output in OUT/seed-S.out.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seeds=1000000 minutes=30 first=1 steps=150 jobs=2 build="$root/build" out=""
while (($#)); do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --first) first=$2; shift 2 ;;
    --steps) steps=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
((jobs > 2)) && jobs=2  # the machine is shared: two walks at most
bin="$build/tests/program_sequence_walk_tests"
[[ -x "$bin" ]] || { echo "no $bin: build the target program_sequence_walk_tests first" >&2; exit 2; }
[[ -n "$out" ]] || out="$build/walk-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out/steps"
out=$(cd "$out" && pwd)
# The binary copied: a build made meanwhile does not change the run.
cp "$bin" "$out/program_sequence_walk_tests"
bin="$out/program_sequence_walk_tests"
report="$out/report.txt"
: >"$report"
# The tests' temporary folders on the memory file system when there is one.
base=${TMPDIR:-/tmp}
[[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
export TMPDIR=$(mktemp -d "$base/kalvo-walk.XXXXXX")
trap 'rm -rf "$TMPDIR"' EXIT
export QT_QPA_PLATFORM=offscreen

# One seed; a process that did not end as a test ends is written down.
run_seed() {
  local s=$1 rc=0
  # In a sanitizer build: the leaks of system libraries that are not ours
  # are set aside as scripts/sanitize.sh sets them aside.
  WALK_SEED=$s WALK_STEPS=$steps WALK_REPORT="$report" WALK_LOG_DIR="$out/steps" WALK_HANG_SECONDS=120 \
    LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    timeout -k 10 900 "$bin" --gtest_filter=SequenceWalk.Seeds >"$out/seed-$s.out" 2>&1 || rc=$?
  if grep -q "ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer" "$out/seed-$s.out"; then
    echo "seed $s SANITIZER | see seed-$s.out" >>"$report"
  elif ((rc != 0 && rc != 1)); then
    echo "seed $s ENDED rc=$rc (crash or hang) | steps in steps/seed-$s.steps" >>"$report"
  elif ((rc == 0)); then
    rm -f "$out/seed-$s.out"
  fi
}

end=$(($(date +%s) + minutes * 60))
s=$first
running=0
while ((s < first + seeds)) && (($(date +%s) < end)); do
  run_seed "$s" &
  s=$((s + 1))
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

# The figures.
python3 - "$report" <<'EOF'
import re, sys
seeds = steps = form_steps = dialogs = tickets = verified = checks = 0
stations = set()
forms = set()
findings = {}  # (label, kind, text) -> seeds
ended = []
for line in open(sys.argv[1]):
    parts = [p.strip() for p in line.strip().split(" | ")]
    head = parts[0]
    m = re.match(r"seed (\d+) steps (\d+) form-steps (\d+) dialogs (\d+) tickets (\d+)", head)
    if not m:
        ended.append(line.strip())
        continue
    seeds += 1
    steps += int(m.group(2)); form_steps += int(m.group(3)); dialogs += int(m.group(4)); tickets += int(m.group(5))
    v = re.search(r"tables-verified (\d+)", head)
    verified += int(v.group(1)) if v else 0
    c = re.search(r"checks (\d+)", head)
    checks += int(c.group(1)) if c else 0
    w = re.search(r"workstation (\d+)", head)
    if w: stations.add(int(w.group(1)))
    for p in parts[1:]:
        if p.startswith("forms:"):
            forms.update(p.split()[1:])
            continue
        f = re.match(r"(KNOWN \S+|FOUND \S+|NEW) \[(\w+)\] #(\d+) (.*)", p)
        if f:
            text = re.sub(r"\d+(\.\d+)?", "N", f.group(4))  # the same fault with other numbers
            if f.group(2) == "ticket":  # and with other lines
                text = re.sub(r'"[^"]*"(, "[^"]*")*', '"..."', text)
            findings.setdefault((f.group(1), f.group(2), text), []).append(m.group(1) + "#" + f.group(3))
print(f"seeds {seeds}, main-window steps {steps}, steps inside forms {form_steps}, dialogs answered {dialogs}, "
      f"tickets started {tickets}, forms reached {len(forms)}, tables verified {verified}, checks made {checks}, "
      f"workstations {len(stations)} of 20")
for (label, kind, text), where in sorted(findings.items()):
    print(f"{label} [{kind}] {text}\n    seeds (seed#step): {' '.join(where[:12])}{' ...' if len(where) > 12 else ''}"
          f" ({len(where)} in all)")
for e in ended:
    print(e)
EOF
echo "report: $report"
