#!/usr/bin/env bash
# Builds (in the shared build tree) the Debian package of both products with CPack: the system
# layout under /usr, its dependencies declared. Prints the package's path.
#   sudo apt install ./build/package/korvane-gostrel-velmora_*.deb
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/build.sh" Gostrel_Standalone Gostrel_VST3 Gostrel_LV2 Velmora_VST Velmora_VST3 Velmora_LV2 \
    gostrel-render velmora-render

# The package always has the system layout, whatever a user install set last.
cmake -S "$root" -B "$root/build" -DKOR_INSTALL_VST3_DIR=lib/vst3 -DKOR_INSTALL_LV2_DIR=lib/lv2 \
    -DKOR_INSTALL_VST2_DIR=lib/lxvst -DKOR_INSTALL_BIN_DIR=bin -DKOR_INSTALL_DATA_DIR=share >/dev/null

rm -f "$root"/build/package/*.deb
(cd "$root/build" && cpack -G DEB >/dev/null)
ls "$root"/build/package/*.deb
