# The closing summary of scripts/test.sh, sourced by it: one line a suite with its passed,
# failed and skipped tests, from ctest's JUnit file or the front end's closing line.
# summary_print prints the lines and fails when a suite failed a test or left no results.

summary_lines=()
summary_failed=0

# ctest's JUnit file: the attributes of its <testsuite> element (tests counts every test;
# failures, and skipped and disabled, are among them).
summary_add_junit() {  # name, file
  local name=$1 file=$2 head="" tests failures skipped disabled
  # The element's attributes stand on lines of their own.
  [ -f "$file" ] && head=$(tr '\n\t' '  ' <"$file" | grep -o '<testsuite [^>]*>' | head -n 1)
  if [ -z "$head" ]; then
    summary_add_none "$name" "no results"
    return
  fi
  attr() { sed -nE "s/.* $1=\"([0-9]+)\".*/\\1/p" <<<"$head"; }
  tests=$(attr tests) failures=$(attr failures) skipped=$(attr skipped) disabled=$(attr disabled)
  tests=${tests:-0} failures=${failures:-0} skipped=$((${skipped:-0} + ${disabled:-0}))
  summary_add "$name" $((tests - failures - skipped)) "$failures" "$skipped"
}

# The front end's closing line: "N passed, N failed" with ", N skipped" when some were.
summary_add_frontend() {  # name, log file
  local name=$1 line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$2" 2>/dev/null | tail -n 1) || line=""
  if [ -z "$line" ]; then
    summary_add_none "$name" "no results"
    return
  fi
  local passed failed skipped
  passed=$(sed -nE 's/^([0-9]+) passed.*/\1/p' <<<"$line")
  failed=$(sed -nE 's/.* ([0-9]+) failed.*/\1/p' <<<"$line")
  skipped=$(sed -nE 's/.* ([0-9]+) skipped.*/\1/p' <<<"$line")
  summary_add "$name" "$passed" "$failed" "${skipped:-0}"
}

summary_add() {  # name, passed, failed, skipped
  summary_lines+=("$(printf '%-24s %6d passed, %4d failed, %4d skipped' "$1:" "$2" "$3" "$4")")
  [ "$3" -eq 0 ] || summary_failed=1
}

# A suite that gave no counts (its step failed before any test ran, or it had none to run).
summary_add_none() {  # name, why
  summary_lines+=("$(printf '%-24s %s' "$1:" "$2")")
  [ "$2" = "none built" ] || summary_failed=1
}

summary_print() {
  echo
  echo "== summary of the test run"
  local l
  for l in "${summary_lines[@]}"; do echo "$l"; done
  return $summary_failed
}
