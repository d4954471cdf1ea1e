#!/usr/bin/env bash
# Runs the demo page's browser tests in headless chromium.
#   run_browser_tests.sh [mock|real] [SCREENSHOT_DIR] [node --test options...]
# mock (default): against tests/web/mock_bridge.py.
# real: against a running OptikaServer at $BRIDGE_URL (see browser_real.test.mjs for
#       BRIDGE_IMAGES, BRIDGE_AFTER_OPEN, BRIDGE_IMAGE_SIZE, BRIDGE_TIMEOUT, BRIDGE_STOP).
# Screenshots go to SCREENSHOT_DIR, else $WEB_SCREENSHOT_DIR, else a temporary folder.
# playwright-core is installed from the lock file into $FOLIUM_NODE_MODULES (default:
# this folder) when missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=${1:-mock}
(($# > 0)) && shift
if (($# > 0)) && [[ $1 != -* ]]; then
    export WEB_SCREENSHOT_DIR=$1
    shift
fi

case $mode in
mock) file=browser_mock.test.mjs ;;
real)
    : "${BRIDGE_URL:?set BRIDGE_URL to the running bridge, e.g. ws://127.0.0.1:1234}"
    file=browser_real.test.mjs
    ;;
*)
    echo "usage: $0 [mock|real] [SCREENSHOT_DIR] [node --test options...]" >&2
    exit 2
    ;;
esac

export FOLIUM_NODE_MODULES=${FOLIUM_NODE_MODULES:-$here}
"$here/ensure_node_modules.sh" "$FOLIUM_NODE_MODULES"
exec node --test "$@" "$here/$file"
