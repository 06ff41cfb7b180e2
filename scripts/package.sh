#!/usr/bin/env bash
# Builds (in the shared build tree) the Debian package of both products with CPack: the system
# layout under /usr, its dependencies declared. Prints the package's path.
#   sudo apt install ./build/package/korvane-gostrel-velmora_*.deb
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/build.sh" Gostrel_Standalone Gostrel_VST3 Gostrel_LV2 Gostrel_CLAP Velmora_VST Velmora_VST3 Velmora_LV2 Velmora_CLAP \
    gostrel-render velmora-render

# The package always has the system layout (the install rules' default, which forgetting the
# settings restores), whatever a user install set last.
cmake -S "$root" -B "$root/build" -U 'KOR_INSTALL_*' >/dev/null

rm -f "$root"/build/package/*.deb
(cd "$root/build" && cpack -G DEB >/dev/null)
ls "$root"/build/package/*.deb
