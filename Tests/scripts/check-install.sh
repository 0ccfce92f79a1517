#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the program, its desktop entry and its icon.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
[ -x "$prefix/bin/nuvik" ] || fail "bin/nuvik was not installed"
entry="$prefix/share/applications/nuvik.desktop"
[ -f "$entry" ] || fail "the desktop entry was not installed"
grep -qx 'Exec=nuvik' "$entry" || fail "the desktop entry does not start nuvik"
grep -qx 'Icon=nuvik' "$entry" || fail "the desktop entry does not name the icon"
grep -qx 'Type=Application' "$entry" || fail "the desktop entry is not an application"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
icon="$prefix/share/icons/hicolor/256x256/apps/nuvik.png"
[ -f "$icon" ] || fail "the icon was not installed"
python3 - "$icon" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
if data[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit('check-install: the icon is not a PNG')
width, height = struct.unpack('>II', data[16:24])
if (width, height) != (256, 256):
    sys.exit(f'check-install: the icon is {width}x{height}, not 256x256')
PY
echo "installed: bin/nuvik, nuvik.desktop, 256x256 icon"
