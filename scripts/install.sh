#!/usr/bin/env bash
# Builds (in the shared build tree) and installs both products through CMake's install rules.
#
#   scripts/install.sh                    for the current user, no root needed:
#                                         ~/.vst3, ~/.lv2, ~/.vst, ~/.clap, ~/.local/bin, ~/.local/share
#   scripts/install.sh --prefix DIR       system layout under DIR: DIR/lib/vst3, DIR/lib/lv2,
#                                         DIR/lib/lxvst, DIR/lib/clap, DIR/bin, DIR/share/applications,
#                                         DIR/share/icons
#   scripts/install.sh --uninstall [--prefix DIR]
#                                         removes exactly what the install put there
#
# Each install records what it created (files, and folders that did not exist before) in
# share/korvane/installed-files under its data folder, and each file's checksum as installed
# beside it (installed-files.sha256); --uninstall reads both. A file changed since it was
# installed (a factory preset a user edited in another host) is never removed or replaced.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix=""
uninstall=0

while [ $# -gt 0 ]; do
    case "$1" in
        --prefix)
            [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
            prefix="$2"; shift 2 ;;
        --prefix=*) prefix="${1#--prefix=}"; shift ;;
        --uninstall) uninstall=1; shift ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

if [ -n "$prefix" ]; then
    mkdir -p "$prefix"
    prefix="$(cd "$prefix" && pwd)"
    # The system layout is the install rules' default.
    layout=(-U 'KOR_INSTALL_*')
    data_dir="$prefix/share"
else
    prefix="$HOME/.local"
    # The factory presets in a folder of their own inside the user's preset folder.
    layout=(-DKOR_INSTALL_VST3_DIR="$HOME/.vst3" -DKOR_INSTALL_LV2_DIR="$HOME/.lv2" -DKOR_INSTALL_VST2_DIR="$HOME/.vst"
            -DKOR_INSTALL_CLAP_DIR="$HOME/.clap" -DKOR_INSTALL_BIN_DIR=bin -DKOR_INSTALL_DATA_DIR=share -DKOR_INSTALL_VST3_PRESET_DIR="$HOME/.vst3/presets"
            -DKOR_INSTALL_FACTORY_PRESET_SUBFOLDER=Factory)
    data_dir="$prefix/share"
fi
record="$data_dir/korvane/installed-files"
sums="$record.sha256"

# The checksum an install recorded for a path, or nothing (a record from before checksums).
recorded_sum() {
    [ -f "$sums" ] || return 0
    RECORDED_PATH="$1" awk 'substr($0, 67) == ENVIRON["RECORDED_PATH"] { print substr($0, 1, 64); exit }' "$sums"
}

# The factory preset this build writes for a recorded preset path, or nothing.
build_preset_for() {
    local path="$1" product
    product="$(basename "$(dirname "$path")")"
    [ "$product" != Factory ] || product="$(basename "$(dirname "$(dirname "$path")")")"
    [ -f "$root/build/presets/$product/$(basename "$path")" ] && echo "$root/build/presets/$product/$(basename "$path")"
}

# True when the file at a recorded path is not what the install put there: its checksum
# differs from the recorded one; without one, a preset that differs from this build's (or
# that no build here can vouch for).
changed_since_installed() {
    local path="$1" sum reference
    [ -f "$path" ] || return 1
    sum="$(recorded_sum "$path")"
    if [ -n "$sum" ]; then
        [ "$(sha256sum -- "$path" | cut -c1-64)" != "$sum" ]
        return
    fi
    case "$path" in *.vstpreset) ;; *) return 1 ;; esac
    reference="$(build_preset_for "$path")"
    [ -z "$reference" ] || ! cmp -s -- "$path" "$reference"
}

# The folders an install writes into: the prefix, and for a user's install the plug-in
# folders in the home folder as well. --uninstall removes nothing outside them.
if [ "$prefix" = "$HOME/.local" ]; then
    roots=("$HOME/.local" "$HOME/.vst3" "$HOME/.lv2" "$HOME/.vst" "$HOME/.clap")
else
    roots=("$prefix")
fi

# Why a recorded path must not be removed (on standard output), or nothing when it may: it must
# be absolute, free of . and .., inside one of the roots, and reached through no symbolic link
# below that root (a tampered or stale record, or a folder replaced by a link, would otherwise
# let the uninstall delete files elsewhere).
refusal() {
    local path="$1" root relative parent physical_root physical_parent
    case "$path" in /*) ;; *) echo "not an absolute path"; return ;; esac
    case "/$path/" in */../*|*/./*) echo "holds . or .."; return ;; esac
    for root in "${roots[@]}"; do
        case "$path" in "$root"|"$root"/?*) ;; *) continue ;; esac
        relative="${path#"$root"}"
        # A root itself (a folder the install created) is checked as the root is.
        if [ -z "$relative" ]; then
            parent=""
        else
            parent="$(dirname -- "$relative")"
            [ "$parent" != / ] || parent=""
        fi
        physical_root="$(cd -P -- "$root" 2>/dev/null && pwd -P)" || { echo "its folder $root is gone"; return; }
        physical_parent="$(cd -P -- "$root$parent" 2>/dev/null && pwd -P)" || { echo "its folder is gone"; return; }
        [ "$physical_parent" = "$physical_root$parent" ] || echo "its folder leads through a symbolic link (to $physical_parent)"
        return
    done
    echo "lies outside ${roots[*]}"
}

if [ $uninstall -eq 1 ]; then
    [ -f "$record" ] || { echo "install.sh: nothing recorded as installed under $prefix ($record)" >&2; exit 1; }
    # The files, the record itself, then the folders the install created, deepest first, each
    # only while empty (a folder the user put something into stays). Only regular files and
    # empty folders go; anything else the record names is reported and left alone.
    recorded="$(cat "$record")"
    skipped=0
    while IFS= read -r path; do
        [ -n "$path" ] || continue
        reason="$(refusal "$path")"
        if [ -z "$reason" ] && [ -L "$path" ]; then
            reason="a symbolic link, not a file the install made"
        elif [ -z "$reason" ] && [ -e "$path" ] && [ ! -f "$path" ]; then
            reason="not a regular file"
        elif [ -z "$reason" ] && changed_since_installed "$path"; then
            reason="changed since it was installed"
        fi
        if [ -n "$reason" ]; then
            echo "install.sh: left $path alone: $reason" >&2
            skipped=$((skipped + 1))
        elif [ -e "$path" ]; then
            rm -f -- "$path"
        fi
    done < <(grep -v '^folder:' <<<"$recorded" || true)
    rm -f "$record" "$sums"
    # A record may list no folders at all (every one existed before), which grep reports as failure.
    while IFS= read -r folder; do
        [ -n "$folder" ] || continue
        reason="$(refusal "$folder")"
        if [ -z "$reason" ] && [ -L "$folder" ]; then
            reason="a symbolic link, not a folder the install made"
        fi
        if [ -n "$reason" ]; then
            echo "install.sh: left $folder alone: $reason" >&2
            skipped=$((skipped + 1))
        else
            rmdir -- "$folder" 2>/dev/null || true
        fi
    done < <({ grep '^folder:' <<<"$recorded" || true; } | cut -d: -f2- | sort -r)
    if [ $skipped -gt 0 ]; then
        echo "Uninstalled from $prefix; $skipped recorded paths left alone (see above)"
    else
        echo "Uninstalled from $prefix"
    fi
    exit 0
fi

# Under sudo (a system-wide prefix), everything in the build tree is done as the user who asked,
# so that it stays theirs; only the copying into the prefix runs as root.
as_builder=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    as_builder=(sudo -H -u "$SUDO_USER")
fi

"${as_builder[@]}" "$root/scripts/build.sh" Gostrel_Standalone Gostrel_VST3 Gostrel_LV2 Velmora_Standalone Velmora_VST Velmora_VST3 Velmora_LV2 Gostrel_CLAP Velmora_CLAP \
    Gostrel_Presets Velmora_Presets \
    gostrel-render velmora-render

# The layout is an install setting only: reconfiguring for it recompiles nothing.
"${as_builder[@]}" cmake -S "$root" -B "$root/build" "${layout[@]}" >/dev/null

# A staged install (every path under a scratch root) shows which folders the real one will
# create; those go again at --uninstall, folders that were there before stay.
staged="$(mktemp -d)"
trap 'rm -rf "$staged"' EXIT
DESTDIR="$staged" cmake --install "$root/build" --prefix "$prefix" >/dev/null
created_folders=()
while IFS= read -r -d '' folder; do
    target="${folder#"$staged"}"
    [ -e "$target" ] || created_folders+=("$target")
done < <(find "$staged" -mindepth 1 -type d -print0)
[ -e "$(dirname "$record")" ] || created_folders+=("$(dirname "$record")")

# Files of an earlier install that the user changed stay as the user left them: set aside
# now, put back after the install, reported.
kept_copies="$(mktemp -d)"
kept=()
# Put back even when the install fails or is interrupted: the copies are the only ones left.
put_back_kept() {
    local target
    for target in "${kept[@]}"; do
        cp -p -- "$kept_copies$target" "$target" 2>/dev/null || echo "install.sh: your changed $target is kept at $kept_copies$target" >&2
    done
}
# True when every file set aside is back in its place.
all_put_back() {
    local target
    for target in "${kept[@]}"; do cmp -s -- "$kept_copies$target" "$target" || return 1; done
}
trap 'put_back_kept; if all_put_back; then rm -rf "$kept_copies"; fi; rm -rf "$staged"' EXIT
while IFS= read -r -d '' file; do
    target="${file#"$staged"}"
    [ ! -L "$target" ] && changed_since_installed "$target" || continue
    mkdir -p "$kept_copies$(dirname "$target")"
    cp -p -- "$target" "$kept_copies$target"
    kept+=("$target")
done < <(find "$staged" -type f -print0)

cmake --install "$root/build" --prefix "$prefix" --strip
[ ${#as_builder[@]} -eq 0 ] || chown "$SUDO_USER": "$root/build/install_manifest.txt"

put_back_kept
for target in "${kept[@]}"; do
    echo "install.sh: kept $target as you changed it; this version's file is not installed there" >&2
done

# Presets an earlier install put where this one puts none (factory presets in the user's own
# preset folder, before they had a folder of their own): unchanged ones go, changed ones are
# the user's now and stay; neither is recorded any longer.
dropped=()
if [ -f "$record" ]; then
    while IFS= read -r path; do
        case "$path" in folder:*|"") continue ;; *.vstpreset) ;; *) continue ;; esac
        grep -qxF -- "$path" "$root/build/install_manifest.txt" && continue
        dropped+=("$path")
        [ -z "$(refusal "$path")" ] && [ -f "$path" ] && [ ! -L "$path" ] || continue
        if changed_since_installed "$path"; then
            echo "install.sh: kept $path, a factory preset of an earlier install that you changed; it is yours now" >&2
        else
            rm -f -- "$path"
        fi
    done <"$record"
fi

# An install over an earlier one keeps what that one recorded (the folders it created exist
# now, and files it put there may be gone from this version), so --uninstall still removes all.
mkdir -p "$(dirname "$record")"
{
    [ ! -f "$record" ] || grep -vxF -f <(printf '%s\n' "${dropped[@]}" "") "$record" || true
    cat "$root/build/install_manifest.txt"
    echo
    [ ${#created_folders[@]} -eq 0 ] || printf 'folder:%s\n' "${created_folders[@]}"
} | grep -v '^$' | sort -u >"$record.new"

# The checksums of what this install put in place (a kept file: of the one it did not put
# there), and the earlier ones of files still recorded from before.
{
    while IFS= read -r path; do
        if printf '%s\n' "${kept[@]}" | grep -xF -- "$path" >/dev/null; then
            echo "$(sha256sum -- "$staged$path" | cut -c1-64)  $path"
        elif [ -f "$path" ] && [ ! -L "$path" ]; then
            sha256sum -- "$path"
        fi
    done <"$root/build/install_manifest.txt"
    [ ! -f "$sums" ] || while IFS= read -r line; do
        path="${line:66}"
        grep -qxF -- "$path" "$root/build/install_manifest.txt" || ! grep -qxF -- "$path" "$record.new" || echo "$line"
    done <"$sums"
} >"$sums.new"
mv "$record.new" "$record"
mv "$sums.new" "$sums"

echo "Installed under $prefix (record: $record)"
# CLAP hosts search ~/.clap, /usr/lib/clap and CLAP_PATH only.
if [ "$prefix" != "$HOME/.local" ] && [ "$prefix" != /usr ]; then
    echo "Note: CLAP hosts do not search $prefix/lib/clap; start them with CLAP_PATH=$prefix/lib/clap (or add it to CLAP_PATH) to find Gostrel.clap and Velmora.clap."
fi
if [ "$prefix" = "$HOME/.local" ]; then
    case ":$PATH:" in *":$HOME/.local/bin:"*) ;; *) echo "Note: add ~/.local/bin to PATH to start gostrel and velmora from a terminal." ;; esac
fi
