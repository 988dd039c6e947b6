#!/usr/bin/env bash
# zor.exe under Wine, end to end. One case per run (the argument):
#   same_answers_as_linux         check, diagnose (JSON and text), a session
#                                 fed by a pipe and evaluate give the Linux
#                                 zor's bytes for the same model, seed and
#                                 answers, the absolute model path aside; a
#                                 model named outside the ANSI code page and
#                                 one with a comma load.
#   exchange_dir_and_two_at_once  C:\TempZORTool made when missing and left as
#                                 it was (another program's files untouched);
#                                 a second zor.exe waits for the first, or
#                                 exits 11 at once with --wait 0, and neither
#                                 answer is corrupted.
#   interrupted_sessions          a session whose answers end, and one ended
#                                 by Ctrl-C, leave no file of zor's.
#   windows_paths                 --log naming the model through Z: is
#                                 refused; the log, results and costs files
#                                 with names beyond the ANSI code page open.
#   serve_holds_the_exchange      a serve with an open session evaluates at
#                                 once (its child under the serve's hold) and
#                                 goes on; a second serve with --wait 0
#                                 answers busy with the seconds waited.
#   python_package                the Python package drives zor.exe through
#                                 a wrapper: a session's states and its own
#                                 evaluation as the Linux zor's, BusyError
#                                 for another server beside it.
#   killed_session_swept          a session killed outright (taskkill /F)
#                                 leaves its folder; the next zor.exe puts the
#                                 station's call file back, removes the killed
#                                 one's call files and its folder.
#   jobs_refused                  evaluate --jobs other than 1 is refused with
#                                 its sentence (exit 64); --jobs 1 runs.
# From the test's environment: WINE, WINEPREFIX, ZOR_EXE, LINUX_ZOR, FIXTURES,
# PYTHON_PACKAGE and WORK (a scratch folder, made afresh). Exit 77: skipped.
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

exchange="$WINEPREFIX/drive_c/TempZORTool"
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1
cp "$FIXTURES"/*.csv .
# Read-only, as models on a station often are: zor's copy must still go.
chmod a-w ./*.csv

win_zor() { "$WINE" "$ZOR_EXE" "$@"; }

# The output without what differs from run to run by design: the model's
# absolute path and a session's own id.
without_path() { grep -v -e '"model_absolute":' -e '"session": "' "$1"; }

# Runs both zors with the same arguments and standard input; their exit
# codes and standard output must match, what without_path leaves out aside.
same_as_linux() {
  local name=$1 input=$2
  shift 2
  printf '%b' "$input" | "$LINUX_ZOR" "$@" > "$name.linux.out" 2> "$name.linux.err"
  local linux_rc=$?
  printf '%b' "$input" | win_zor "$@" > "$name.win.out" 2> "$name.win.err"
  local win_rc=$?
  [ "$win_rc" -eq "$linux_rc" ] || fail "$name: zor.exe exited $win_rc, Linux zor $linux_rc: $(cat "$name.win.err")"
  [ -s "$name.linux.out" ] || fail "$name: the Linux zor printed nothing: $(cat "$name.linux.err")"
  cmp -s <(without_path "$name.linux.out") <(without_path "$name.win.out") ||
    fail "$name: zor.exe's output differs from the Linux zor's:
$(diff <(without_path "$name.linux.out") <(without_path "$name.win.out") | head -20)"
  echo "ok: $name (exit $win_rc)"
}

# The exchange directory's files with their contents, one line each.
exchange_state() {
  [ -d "$exchange" ] || { echo "(no exchange directory)"; return; }
  (cd "$exchange" && find . -mindepth 1 | sort | while read -r f; do
    if [ -f "$f" ]; then echo "$f $(md5sum < "$f")"; else echo "$f/"; fi
  done)
}

same_answers_as_linux() {
  [ -x "$LINUX_ZOR" ] || { echo "no Linux zor at $LINUX_ZOR: build the release preset or set ZOR_LINUX_ZOR"; exit 77; }
  same_as_linux check '' check --json weak10b.csv
  same_as_linux diagnose_json '' diagnose --json --fail T2 --pass T5 amb6.csv
  same_as_linux diagnose_text '' diagnose --fail T2 amb6.csv
  same_as_linux diagnose_strategy3 '' diagnose --json --strategy 3 --choose score --fail T7 weak10b.csv
  same_as_linux session_piped 'p\nf\np\nf\np\n\n' session --json amb6.csv
  same_as_linux evaluate '' evaluate --json --compare --seed 2 amb6.csv
  # Names the library could not open as they are: characters beyond the
  # ANSI code page, a comma.
  cp amb6.csv 'μοντέλο 測試.csv'
  cp amb6.csv 'station,line 2.csv'
  same_as_linux non_ansi_name '' diagnose --json --fail T2 'μοντέλο 測試.csv'
  same_as_linux comma_name '' diagnose --json --fail T2 'station,line 2.csv'
  grep -q '"model": "μοντέλο 測試.csv"' non_ansi_name.win.out || fail "the model's name is not kept in UTF-8"
  # The help says what the station's own program must not do meanwhile.
  win_zor help > help.out
  grep -q "the station's own program must not call the library" help.out || fail "zor help does not warn: $(cat help.out)"
}

# Waits up to 60 s for a zor's own folder to appear in the exchange
# directory: that zor holds the lock.
wait_for_holder() {
  for _ in $(seq 600); do
    compgen -G "$exchange/zor-*" > /dev/null && return 0
    sleep 0.1
  done
  fail "no zor.exe took C:\\TempZORTool"
}

exchange_dir_and_two_at_once() {
  # Missing: made, and kept.
  rm -rf "$exchange"
  win_zor diagnose amb6.csv > /dev/null || fail "diagnose on a missing exchange directory"
  [ -d "$exchange" ] || fail "C:\\TempZORTool was not made"
  [ -z "$(ls -A "$exchange")" ] || fail "zor left files in C:\\TempZORTool: $(ls -A "$exchange")"

  # Another program's files, one of them a call file it left: as they were.
  echo "station log" > "$exchange/station.log"
  echo "left by the station" > "$exchange/ZOR_BBN_Library_Init_input.txt"
  local before
  before=$(exchange_state)

  # The first zor holds the exchange directory while its session waits for
  # answers on a FIFO: five answers end it, an empty line finishes.
  local answers='p\nf\np\nf\np\n\n'
  mkfifo answers
  win_zor session --json amb6.csv < answers > first.out 2> first.err &
  local first=$!
  exec 3> answers
  wait_for_holder

  # A second one with --wait 0 gives up at once, with its own code.
  win_zor --wait 0 diagnose --json amb6.csv > busy.out 2> busy.err 3>&-
  local rc=$?
  [ "$rc" -eq 11 ] || fail "--wait 0 exited $rc, not 11: $(cat busy.err)"
  grep -q "another zor is still using C:\\\\TempZORTool" busy.err || fail "no reason given: $(cat busy.err)"
  grep -q '"exit_code": 11' busy.out || fail "a zor that did not run printed no error object: $(cat busy.out)"
  ! grep -q '"components"' busy.out || fail "a zor that did not run printed an answer"

  # A third one waits, saying why, and goes on when the first is done.
  win_zor --wait 120 diagnose --json --fail T2 amb6.csv > second.out 2> second.err 3>&- &
  local second=$!
  for _ in $(seq 600); do
    grep -q "another zor is using C:\\\\TempZORTool; waiting" second.err && break
    sleep 0.1
  done
  grep -q "another zor is using C:\\\\TempZORTool; waiting" second.err || fail "the waiting zor said nothing: $(cat second.err)"
  printf "$answers" >&3
  exec 3>&-
  wait "$first"
  local first_rc=$?
  wait "$second" || fail "the waiting zor exited $?: $(cat second.err)"

  # Neither answer corrupted: each as the same command gives alone.
  printf "$answers" | win_zor session --json amb6.csv > first.alone 2> /dev/null
  rc=$?
  [ "$first_rc" -eq "$rc" ] || fail "the first zor exited $first_rc, alone $rc: $(cat first.err)"
  win_zor diagnose --json --fail T2 amb6.csv > second.alone
  cmp -s <(without_path first.out) <(without_path first.alone) || fail "the first zor's answer differs from its answer alone"
  cmp -s second.out second.alone || fail "the waiting zor's answer differs from its answer alone"

  [ "$(exchange_state)" = "$before" ] || fail "C:\\TempZORTool changed:
before: $before
after:  $(exchange_state)"
  echo "ok: exchange directory kept, second zor waited, --wait 0 exits 11"
}

interrupted_sessions() {
  mkdir -p "$exchange"
  echo "station log" > "$exchange/station.log"
  local before
  before=$(exchange_state)

  # The answers end before a conclusion: exit 8, the path so far, no file.
  printf 'p\n' | win_zor session amb6.csv > ended.out 2> ended.err
  local rc=$?
  [ "$rc" -eq 8 ] || fail "a session whose answers ended exited $rc: $(cat ended.err)"
  [ "$(exchange_state)" = "$before" ] || fail "an ended session left: $(exchange_state)"

  # Ctrl-C while the session waits for an answer: Wine turns SIGINT into
  # the console's Ctrl-C event for the program.
  mkfifo answers
  # Started directly, so that $! is the program itself.
  "$WINE" "$ZOR_EXE" session amb6.csv < answers > ctrlc.out 2> ctrlc.err &
  local session=$!
  exec 3> answers
  printf 'p\n' >&3
  wait_for_holder
  # The second question asked: the first answer is in.
  for _ in $(seq 600); do
    [ "$(grep -c 'Outcome of' ctrlc.out)" -ge 2 ] && break
    sleep 0.1
  done
  kill -INT "$session"
  wait "$session"
  rc=$?
  exec 3>&-
  [ "$rc" -eq 130 ] || fail "Ctrl-C ended the session with $rc, not 130: $(cat ctrlc.err)"
  grep -q "interrupted; path so far: " ctrlc.err || fail "no path so far after Ctrl-C: $(cat ctrlc.err)"
  [ "$(exchange_state)" = "$before" ] || fail "an interrupted session left: $(exchange_state)"
  echo "ok: ended and interrupted sessions leave nothing"
}

killed_session_swept() {
  rm -rf "$exchange"
  mkdir -p "$exchange"
  # The station's own call file, left there: zor puts it aside while it runs.
  echo "left by the station" > "$exchange/ZOR_BBN_Library_Init_input.txt"
  echo "station log" > "$exchange/station.log"
  local before
  before=$(exchange_state)
  mkfifo answers
  "$WINE" "$ZOR_EXE" session amb6.csv < answers > killed.out 2> killed.err &
  local session=$!
  exec 3> answers
  wait_for_holder
  for _ in $(seq 600); do
    grep -q 'Outcome of' killed.out && break
    sleep 0.1
  done
  # Killed outright: no handler runs, so its folder, the station's file put
  # aside in it and zor's own call files stay behind.
  "$WINE" taskkill /F /IM zor.exe > /dev/null 2>&1
  wait "$session"
  exec 3>&-
  compgen -G "$exchange/zor-*/saved/ZOR_BBN_Library_Init_input.txt" > /dev/null ||
    fail "the killed zor left no station file aside: $(exchange_state)"
  grep -q "left by the station" "$exchange/ZOR_BBN_Library_Init_input.txt" &&
    fail "the station's file was back although zor was killed"
  # The next zor puts the station's file back, removes the call files the
  # killed one wrote and its folder.
  win_zor diagnose amb6.csv > next.out 2> next.err || fail "the next zor failed: $(cat next.err)"
  [ "$(exchange_state)" = "$before" ] || fail "C:\\TempZORTool after the next zor:
before: $before
after:  $(exchange_state)"
  echo "ok: a killed zor's folder swept, the station's call file back"
}

windows_paths() {
  # The model in C:\ and the log naming it through Z:, the whole Unix tree.
  local dir="$WINEPREFIX/drive_c/zor-paths-test"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp amb6.csv "$dir/m.csv"
  local through_z
  through_z="Z:$(printf '%s' "$dir/m.csv" | tr '/' '\\')"
  printf 'p\n' | win_zor session 'C:\zor-paths-test\m.csv' --log "$through_z" > z.out 2> z.err
  local rc=$?
  [ "$rc" -eq 64 ] || fail "--log naming the model through Z: exited $rc: $(cat z.err)"
  grep -q "is the model zor reads" z.err || fail "no reason given: $(cat z.err)"
  cmp -s amb6.csv "$dir/m.csv" || fail "the model was written to"
  rm -rf "$dir"

  # Names beyond the ANSI code page, for the log and the station's files.
  printf 'T2,fail\n' > 'résultats-東.csv'
  printf 'T1,3\n' > 'coûts-東.csv'
  printf 'q\n' | win_zor session amb6.csv --log 'lög-東.log' --results 'résultats-東.csv' --costs 'coûts-東.csv' > u.out 2> u.err
  rc=$?
  [ "$rc" -eq 7 ] || fail "the session with non-ANSI names exited $rc: $(cat u.err)"
  [ -s 'lög-東.log' ] || fail "no log under its own name: $(ls)"
  grep -q '"action":"end"' 'lög-東.log' || fail "the log holds no end record"
  grep -q 'T2 failed' u.out || fail "the results file was not read: $(cat u.out)"
  echo "ok: another path to the model refused, non-ANSI names opened as typed"
}

jobs_refused() {
  win_zor evaluate --jobs 4 amb6.csv > jobs4.out 2> jobs4.err
  local rc=$?
  [ "$rc" -eq 64 ] || fail "evaluate --jobs 4 exited $rc, not 64: $(cat jobs4.err)"
  grep -q "zor: --jobs takes only 1 on Windows, where the library's exchange directory is the machine's" jobs4.err ||
    fail "evaluate --jobs 4 did not say why: $(cat jobs4.err)"
  [ ! -s jobs4.out ] || fail "evaluate --jobs 4 printed a report: $(cat jobs4.out)"
  win_zor evaluate --jobs 1 --runs 2 --json amb6.csv > jobs1.out 2> jobs1.err ||
    fail "evaluate --jobs 1 failed: $(cat jobs1.err)"
  grep -q '"runs"' jobs1.out || fail "evaluate --jobs 1 printed no report"
  echo "ok: --jobs 4 refused, --jobs 1 runs"
}

# Waits up to 60 s for line $2 of file $1.
wait_for_line() {
  for _ in $(seq 600); do
    [ "$(wc -l < "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "no line $2 in $1: $(cat "$1")"
}

serve_holds_the_exchange() {
  rm -rf "$exchange"
  mkdir -p "$exchange"
  echo "station log" > "$exchange/station.log"
  local before
  before=$(exchange_state)
  mkfifo requests
  win_zor --wait 0 serve < requests > serve.out 2> serve.err &
  local server=$!
  exec 3> requests
  echo '{"id":1,"op":"open","model":"amb6.csv"}' >&3
  wait_for_line serve.out 1
  grep -q '"id":1,"result"' serve.out || fail "open was not answered: $(cat serve.out serve.err)"

  # A second serve gives up at once with --wait 0: busy, with the seconds
  # waited, not a failed library.
  echo '{"id":1,"op":"open","model":"amb6.csv"}' | win_zor --wait 0 serve > second.out 2> second.err
  grep -q '"code":"busy"' second.out || fail "a second serve did not answer busy: $(cat second.out second.err)"
  grep -q '"waited":0' second.out || fail "busy without the seconds waited: $(cat second.out)"

  # Evaluate beside the open session: answered by the serve's own child,
  # under its hold (with --wait 0 a child that waited for the lock would be
  # busy at once); the session goes on.
  echo '{"id":2,"op":"evaluate","model":"amb6.csv","runs":1,"seed":2}' >&3
  wait_for_line serve.out 2
  sed -n 2p serve.out | grep -q '"id":2,"result":{"zor_version"' ||
    fail "evaluate beside a session was not answered: $(sed -n 2p serve.out) $(cat serve.err)"
  echo '{"id":3,"op":"record","test":"T2","outcome":"fail"}' >&3
  wait_for_line serve.out 3
  sed -n 3p serve.out | grep -q '"id":3,"result"' || fail "record after evaluate: $(sed -n 3p serve.out)"
  echo '{"id":4,"op":"close"}' >&3
  exec 3>&-
  wait "$server" || fail "serve exited $?: $(cat serve.err)"

  # The evaluation is zor evaluate's own, and the state Linux zor's.
  win_zor evaluate --json --runs 1 --seed 2 amb6.csv > evaluate.alone
  # (serve hands its child the model's absolute path)
  local paths_aside='import json,sys; o=json.load(sys.stdin); o=o.get("result",o); o["model"]=o["model_absolute"]=""; print(json.dumps(o))'
  cmp -s <(sed -n 2p serve.out | python3 -c "$paths_aside") <(python3 -c "$paths_aside" < evaluate.alone) ||
    fail "serve's evaluate differs from zor evaluate"
  if [ -x "$LINUX_ZOR" ]; then
    printf '%s\n' '{"id":1,"op":"open","model":"amb6.csv"}' '{"id":3,"op":"record","test":"T2","outcome":"fail"}' |
      "$LINUX_ZOR" serve | sed -n 2p > linux.state
    cmp -s <(sed -n 3p serve.out | sed 's/"model_absolute":"[^"]*",//') <(sed 's/"model_absolute":"[^"]*",//' linux.state) ||
      fail "zor.exe serve's state differs from the Linux zor's"
  fi
  [ "$(exchange_state)" = "$before" ] || fail "serve left C:\\TempZORTool changed: $(exchange_state)"
  echo "ok: serve evaluates beside its session, a second serve is busy at once"
}

# The Python package driving zor.exe (its program path through a script
# that starts it under Wine): a session's main paths, the session's own
# evaluation, and busy for another server with wait=0.
python_package() {
  command -v python3 > /dev/null || { echo "no python3"; exit 77; }
  rm -rf "$exchange"
  mkdir -p "$exchange"
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$WINE" "$ZOR_EXE" > zor-wine
  chmod +x zor-wine
  PYTHONPATH="$PYTHON_PACKAGE" LINUX_ZOR="$LINUX_ZOR" python3 - <<'PY' || fail "the Python package under Wine"
import os
import zor

exe = os.path.abspath("zor-wine")
linux = os.environ["LINUX_ZOR"]


def steps(program):
    with zor.Session("amb6.csv", zor=program, wait=0) as s:
        states = [s.state(), s.record("T2", "fail"), s.skip(), s.undo(), s.record("T5", True)]
        evaluation = s.evaluate("amb6.csv", runs=1, seed=2)
        states.append(s.state())
        if program == exe:
            # Another server while this one holds the exchange directory.
            try:
                zor.evaluate("amb6.csv", runs=1, seed=2, zor=exe, wait=0)
            except zor.BusyError as e:
                assert e.code == "busy" and e.waited == 0, (e.code, e.waited)
            else:
                raise AssertionError("a second server beside an open session was not busy")
    return [dict(st.raw, model_absolute="") for st in states], dict(evaluation, model="", model_absolute="")


win_states, win_eval = steps(exe)
alone = dict(zor.evaluate("amb6.csv", runs=1, seed=2, zor=exe), model="", model_absolute="")
assert win_eval == alone, "the session's evaluation is not zor's"
if os.access(linux, os.X_OK):
    linux_states, linux_eval = steps(linux)
    assert win_states == linux_states, "zor.exe's states differ from the Linux zor's"
    assert win_eval == linux_eval, "zor.exe's evaluation differs from the Linux zor's"
print("python: states and evaluation as Linux, busy beside a session")
PY
  [ -z "$(ls -A "$exchange")" ] || fail "the package's servers left files in C:\\TempZORTool: $(ls -A "$exchange")"
  echo "ok: the Python package drives zor.exe"
}

"$1"
