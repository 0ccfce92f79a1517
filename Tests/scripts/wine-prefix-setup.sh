#!/usr/bin/env bash
# Makes one initialised Wine prefix for the whole test run; tests copy it with `cp -a`.
# Layout of <dir>: home/ tmp/ prefix/ and env.sh, which tests source for the same quiet, headless setting.
set -euo pipefail
dir=${1:?usage: wine-prefix-setup.sh DIR}
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/tmp" "$dir/xdg/data" "$dir/xdg/cache" "$dir/xdg/config"
cat > "$dir/env.sh" <<ENV
export HOME="$dir/home"
export TMPDIR="$dir/tmp"
export XDG_DATA_HOME="$dir/xdg/data"
export XDG_CACHE_HOME="$dir/xdg/cache"
export XDG_CONFIG_HOME="$dir/xdg/config"
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
ENV
# shellcheck disable=SC1091
source "$dir/env.sh"
command -v wine >/dev/null || { echo "wine is not installed" >&2; exit 1; }
timeout 240 wine wineboot -i </dev/null
timeout 60 wineserver -w || true
timeout 20 wineserver -k || true
test -f "$WINEPREFIX/system.reg"
echo "prefix ready at $WINEPREFIX"
