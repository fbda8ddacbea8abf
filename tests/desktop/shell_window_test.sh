#!/usr/bin/env bash
# The desktop program under a virtual X server: it opens its one window with
# the right title and minimum size, and loads the address it is given.
#
#   shell_window_test.sh PATH/TO/harvella-desktop PACKAGED-PUBLIC-DIR [BUILT-IN-DEPLOYMENT-URL]
#
# Exits 77 (skipped) when Xvfb is not installed.
set -u

desktop=${1:?usage: $0 PATH/TO/harvella-desktop PACKAGED-PUBLIC-DIR [BUILT-IN-DEPLOYMENT-URL]}
public_dir=${2:?usage: $0 PATH/TO/harvella-desktop PACKAGED-PUBLIC-DIR [BUILT-IN-DEPLOYMENT-URL]}
built_in_url=${3:-}

if ! command -v xvfb-run >/dev/null || ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed (apt-get install xvfb xauth)"
  exit 77
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { echo "ok   - $1"; passed=$((passed + 1)); }
fail() { echo "FAIL - $1"; failed=$((failed + 1)); }

# A page with a known title, served on a free loopback port.
mkdir -p "$work/site" "$work/data"
cat >"$work/site/index.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><title>Shell test page</title></head>
<body><h1>Shell test page</h1></body></html>
HTML
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" \
  >"$work/http.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 50); do
  port=$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$work/http.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "FAIL - the test page server did not start"; cat "$work/http.log"; exit 1
fi
site="http://127.0.0.1:$port"

# run_shell NAME [ENV=VALUE...] -- [ARGS...]: runs the program under Xvfb in
# report mode; the report lands in $work/NAME.json, its output in $work/NAME.log.
run_shell() {
  local name=$1; shift
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env -u HARVELLA_URL NO_AT_BRIDGE=1 XDG_DATA_HOME="$work/data" \
    HARVELLA_SHELL_REPORT="$work/$name.json" \
    "${envs[@]}" timeout 180 xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$desktop" "$@" >"$work/$name.log" 2>&1
}

# check_report NAME URI-REGEX PAGE-TITLE-REGEX: the window's title,
# minimum size and size, and what the view loaded.
check_report() {
  python3 - "$work/$1.json" "$2" "$3" <<'PY'
import json, re, sys
path, uri_pattern, title_pattern = sys.argv[1:]
r = json.load(open(path))
problems = []
def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: got {got!r}, want {want!r}")
expect("window title", r.get("title"), "Harvella Inventory")
expect("window role", r.get("role"), "main")
expect("minimum size", r.get("minSize"), {"width": 900, "height": 600})
expect("opening size", r.get("size"), {"width": 1400, "height": 900})
expect("size after asking for 300x200", r.get("sizeAfterShrink"), {"width": 900, "height": 600})
if not re.fullmatch(uri_pattern, r.get("uri", "")):
    problems.append(f"loaded uri: got {r.get('uri')!r}, want /{uri_pattern}/")
if not re.fullmatch(title_pattern, r.get("pageTitle", "")):
    problems.append(f"page title: got {r.get('pageTitle')!r}, want /{title_pattern}/")
expect("load error", r.get("loadError"), None)
for p in problems:
    print("    " + p)
sys.exit(1 if problems else 0)
PY
}

# 1. The address given on the command line, with the desktop marker.
if run_shell cli -- --url "$site"; then
  check_report cli "http://127\.0\.0\.1:$port/\?source=desktop" "Shell test page" \
    && pass "--url opens the window on <url>/?source=desktop" \
    || fail "--url opens the window on <url>/?source=desktop"
  grep -q 'GET /?source=desktop ' "$work/http.log" \
    && pass "the page server saw GET /?source=desktop" \
    || fail "the page server saw GET /?source=desktop"
else
  fail "--url: the program exited with an error"; cat "$work/cli.log"
fi

# 2. The environment's address, given with a trailing slash: no doubled slash.
if run_shell env HARVELLA_URL="$site/" --; then
  check_report env "http://127\.0\.0\.1:$port/\?source=desktop" "Shell test page" \
    && pass "HARVELLA_URL with a trailing slash gives no doubled slash" \
    || fail "HARVELLA_URL with a trailing slash gives no doubled slash"
else
  fail "HARVELLA_URL: the program exited with an error"; cat "$work/env.log"
fi

# 3. No deployment configured: the program runs its own server with its data
#    in $XDG_DATA_HOME/harvella-inventory, on the same port at the next launch.
#    (The server may redirect the start address, e.g. to its sign-in page.)
if [ -z "$built_in_url" ]; then
  if run_shell embedded -- && run_shell embedded2 --; then
    remembered=$(cat "$work/data/harvella-inventory/desktop-port" 2>/dev/null)
    check_report embedded "http://127\.0\.0\.1:$remembered/.*" '.+' \
      && check_report embedded2 "http://127\.0\.0\.1:$remembered/.*" '.+' \
      && [ -f "$work/data/harvella-inventory/harvella.db" ] \
      && pass "without a deployment it opens its own server (data in XDG_DATA_HOME, same port next time)" \
      || fail "without a deployment it opens its own server (data in XDG_DATA_HOME, same port next time)"
  else
    fail "embedded server: the program exited with an error"
    cat "$work/embedded.log" "$work/embedded2.log" 2>/dev/null
  fi
else
  echo "skip - embedded server (this build has a deployment address built in)"
fi

# 4. --packaged opens the packaged copy's /index.html, or says there is none.
if [ -f "$public_dir/index.html" ]; then
  if run_shell packaged -- --packaged; then
    check_report packaged 'harvella-app://app/index\.html' '.+' \
      && pass "--packaged opens harvella-app://app/index.html" \
      || fail "--packaged opens harvella-app://app/index.html"
  else
    fail "--packaged: the program exited with an error"; cat "$work/packaged.log"
  fi
else
  run_shell packaged -- --packaged
  status=$?
  [ "$status" -eq 2 ] && grep -q 'no packaged front-end' "$work/packaged.log" \
    && pass "--packaged without a packaged index.html refuses (status 2)" \
    || { fail "--packaged without a packaged index.html refuses (status $status)"; \
         cat "$work/packaged.log"; }
fi

# 5. No display: the program stops with the failure message and status 1.
env -u DISPLAY -u WAYLAND_DISPLAY "$desktop" --url "$site" >"$work/nodisplay.log" 2>&1
status=$?
if [ "$status" -eq 1 ] && grep -q '^error while running Harvella Inventory' "$work/nodisplay.log"; then
  pass "without a display it reports \"error while running Harvella Inventory\" and exits 1"
else
  fail "without a display it reports \"error while running Harvella Inventory\" and exits 1" \
    "(status $status)"
  cat "$work/nodisplay.log"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
