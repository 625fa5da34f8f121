#!/usr/bin/env bash
# Runs a window test on a private X display under openbox, so that windows
# get the frames a desktop's window manager draws. Usage:
#   under_openbox.sh TEST [ARGS...]
# Exits 77 (the test is skipped) when Xvfb or openbox is not installed.
set -euo pipefail
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || {
    echo "under_openbox.sh: $tool is not installed (scripts/install-deps.sh test)"
    exit 77
  }
done
# shellcheck source=scripts/lib/session.sh
source "$(dirname "$0")/../../scripts/lib/session.sh"
OPENBOX_PID=""
cleanup() {
  stop_pid "$OPENBOX_PID"
  session_cleanup
}
trap cleanup EXIT
start_xvfb 1024x768x24
session_make_dir
# Its own settings folder, so nobody's configuration changes the frames.
XDG_CONFIG_HOME=$SESSION_DIR/config openbox --sm-disable >"$SESSION_DIR/openbox.log" 2>&1 &
OPENBOX_PID=$!
export QT_QPA_PLATFORM=xcb
# The test waits for the window manager's frames itself.
"$@"
