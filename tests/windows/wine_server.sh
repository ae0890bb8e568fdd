#!/usr/bin/env bash
# Makes the Wine prefix WINEPREFIX ready and starts its server to stay for
# 30 seconds after its last program ends, so that the many short runs of the
# end-to-end suite under Wine each find it running (a run then takes about a
# tenth of a second, where starting the server takes seconds).
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix to use}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p30 </dev/null >/dev/null 2>&1 || true  # one already running serves as well
wine wineboot -i </dev/null >/dev/null 2>&1
