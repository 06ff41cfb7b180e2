#!/usr/bin/env bash
# The Windows build where Windows users run it, as near as this machine gets: under Wine, in a
# fresh, throw-away prefix on a private X display (Wine's own processes ended at the end).
#  - the renderers on the render fixtures: the Linux renderers' output within 1e-5, and the
#    same refusals of bad input;
#  - the CLAPs in our CLAP host (clap_check): identity, parameters, sound, state, presets,
#    events and a careless host, 20 editor cycles in a Win32 window of the host's;
#  - the VST3s in a VST3 host of ours (JUCE's hosting) and the VST2 in a VST2 loader of ours:
#    identity, parameters, a state written on Linux loaded, 2 s processed equal to the Linux
#    renderer's output for that state (within 1e-5), and the state they give back equal to it;
#  - Gostrel.exe: its window shows the editor with its spectrum display (screenshot checked),
#    Alt+F4 closes it and its settings file is written; at 192 dpi it opens at twice the size;
#  - the installer: /S puts every file in place and registers the uninstaller; the
#    uninstaller /S leaves none of them, and keeps the user's settings.
# Usage: under_wine.sh SOURCE_DIR WINDOWS_BUILD LINUX_BUILD ARTIFACTS
set -euo pipefail

source_dir=$1 windows=$2 linux=$3 artifacts=$4
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
mkdir -p "$artifacts"
source "$here/../e2e/session.sh"
source "$here/../e2e/audio_checks.sh"

export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko download prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml="
end_wine()
{
    wineserver -k 2>/dev/null || true
    stop_started_processes
    rm -rf "$work"
}
trap end_wine EXIT

start_xvfb "$linux/tests/e2e/close_window"
started_at=$SECONDS
wineboot --init >/dev/null 2>&1 || fail "wineboot could not make a prefix"
wineserver -w
echo "fresh Wine prefix in $((SECONDS - started_at)) s"

cd "$work"
write_test_signal "$work"
windows_user_folder="$WINEPREFIX/drive_c/users/$(whoami)"

# Largest difference between two 32-bit float WAV files, or between a WAV file and raw floats.
largest_difference()
{
    PYTHONPATH="$audio_checks_folder" python3 - "$@" <<'EOF'
import sys
from float_samples import float_samples as floats
a, b = floats(sys.argv[1]), floats(sys.argv[2])  # refuses non-finite samples
if len(a) != len(b):
    sys.exit("%s has %d samples, %s %d" % (sys.argv[1], len(a), sys.argv[2], len(b)))
if all(x == 0.0 for x in a):
    sys.exit(sys.argv[1] + " is silent: the comparison would prove nothing")
print("%.3g" % max(abs(x - y) for x, y in zip(a, b)))
EOF
}

expect_close()
{
    local what=$1 difference
    difference=$(largest_difference "$2" "$3") || fail "$what: $difference"
    python3 -c "import sys; sys.exit(0 if float('$difference') <= 1e-5 else 1)" \
        || fail "$what differs from Linux by up to $difference (more than 1e-5)"
    echo "$what: largest difference from Linux $difference"
}

#------------------------------------------------------------------------------
echo "== what the Windows files carry"
# Windows' own DLLs only: no MinGW runtime, libstdc++ or winpthreads to ship beside them.
for file in "$windows"/bin/Gostrel.exe "$windows"/bin/Velmora.exe "$windows"/bin/*-render.exe "$windows"/vst/Velmora.dll "$windows"/clap/*.clap \
            $(find "$windows/packaging" -path '*x86_64-win/*.vst3' -type f); do
    imports=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/.*DLL Name: //p')
    ! grep -qiE 'libstdc|libgcc|libwinpthread|zlib|libpng|libjpeg' <<<"$imports" || fail "$file needs a DLL Windows does not have: $imports"
done
# Version resources as the Linux builds report them, and Gostrel's icon in its program.
for product in Gostrel:3.1.0 Velmora:1.8.0; do
    name=${product%:*} version=${product#*:}
    x86_64-w64-mingw32-windres --input "$windows/bin/$name.exe" --output "$name-resources.rc" --output-format=rc 2>/dev/null
    grep -q "VALUE \"FileVersion\", \"$version\"" "$name-resources.rc" && grep -q 'VALUE "CompanyName", "Korvane"' "$name-resources.rc" \
        || fail "$name.exe carries no version resource for $version by Korvane"
    grep -q 'RT_GROUP_ICON' "$name-resources.rc" || fail "$name.exe carries no icon"
done

#------------------------------------------------------------------------------
echo "== the renderers under Wine"
for product in gostrel velmora; do
    case $product in
        gostrel) settings=(--set threshold1=-30 --set ratio1=6 --set makeUp3=4) ;;
        velmora) settings=(--set mix=0.35 --set decay=2.5 --tail 1) ;;
    esac
    "$linux/bin/$product-render" --quiet --bits 32 "${settings[@]}" input.wav "linux-$product.wav"
    wine "$windows/bin/$product-render.exe" --quiet --bits 32 "${settings[@]}" input.wav "windows-$product.wav" \
        || fail "$product-render.exe failed under Wine"
    expect_close "$product-render.exe" "windows-$product.wav" "linux-$product.wav"

    # The same refusals: status and message (the program names differ by ".exe").
    mkdir -p a-folder
    for arguments in "missing.wav out.wav" "--set loudness=3 input.wav out.wav" "input.wav a-folder" "--block 0 input.wav out.wav" \
                     "--format aiff input.wav out.wav" "--state a-folder input.wav out.wav"; do
        linux_status=0 windows_status=0
        # shellcheck disable=SC2086
        linux_message=$("$linux/bin/$product-render" $arguments 2>&1) || linux_status=$?
        # shellcheck disable=SC2086
        windows_message=$(wine "$windows/bin/$product-render.exe" $arguments 2>&1 | tr -d '\r') || windows_status=$?
        [ "$windows_status" = "$linux_status" ] && [ "$linux_status" != 0 ] \
            || fail "$product-render.exe '$arguments': status $windows_status, on Linux $linux_status"
        [ "$(sed 's/\.exe//; s|[A-Z]:\\[^ ]*\\||g; s|/[^ ]*/||g' <<<"$windows_message")" = "$(sed 's|/[^ ]*/||g' <<<"$linux_message")" ] \
            || fail "$product-render.exe '$arguments' says '$windows_message', on Linux '$linux_message'"
    done

    # The output's name decides its format.
    wine "$windows/bin/$product-render.exe" --quiet --tail 0 input.wav "windows-$product.aif" || fail "$product-render.exe could not write an .aif"
    [ "$(head -c 4 "windows-$product.aif")" = FORM ] || fail "$product-render.exe wrote no AIFF into windows-$product.aif"
done

#------------------------------------------------------------------------------
echo "== the plug-ins in hosts of ours under Wine"
"$linux/bin/gostrel-render" --quiet --block 512 --tail 0 --bits 32 --state "$linux/presets/Gostrel/Drum Bus.vstpreset" input.wav gostrel-expected.wav
"$linux/bin/velmora-render" --quiet --block 512 --tail 0 --bits 32 --state "$linux/presets/Velmora/Long Hall.vstpreset" input.wav velmora-expected.wav
write_state parameters velmora.state mix=0.35 decay=2.5
"$linux/bin/velmora-render" --quiet --block 512 --tail 0 --bits 32 --state velmora.state input.wav velmora-vst2-expected.wav

for product in Gostrel Velmora; do
    bundle=$(find "$windows/packaging" -type d -name "$product.vst3" -path '*VST3*' | head -1)
    preset=$([ $product = Gostrel ] && echo "Drum Bus" || echo "Long Hall")
    cp -r "$bundle" .
    cp "$linux/presets/$product/$preset.vstpreset" "$product.vstpreset"
    # JUCE 7.0.5's VST3 hosting on Windows loads the module from the bundle's inner DLL.
    # Once, on a loaded machine, Wine ended this host without a word before it printed
    # anything; a second try shows whether it was Wine or the plug-in (both are reported).
    run_vst3_check()
    {
        wine "$windows/bin/vst3_check.exe" "$product.vst3/Contents/x86_64-win/$product.vst3" "$product.vstpreset" input.f32 \
            "$product-vst3.f32" "$product-saved.vstpreset" 2>"$product-vst3.err" | tr -d '\r' >"$product-vst3.txt"
    }
    if ! run_vst3_check; then
        echo "the $product VST3 host ended early under Wine ($(wc -l <"$product-vst3.txt") lines, $(tail -3 "$product-vst3.err")); once more"
        run_vst3_check || { cat "$product-vst3.txt" "$product-vst3.err"; fail "the $product VST3 did not load in our host under Wine"; }
    fi
    version=$([ $product = Gostrel ] && echo 3.1.0 || echo 1.8.0)
    for line in "name=$product" "vendor=Korvane" "version=$version" "inputs=2" "outputs=2" "instrument=0"; do
        grep -qx "$line" "$product-vst3.txt" || fail "the $product VST3 under Wine does not report $line: $(head -8 "$product-vst3.txt")"
    done
    # Every parameter of the Linux processor, in its order (the host may add its bypass).
    "$linux/bin/${product,,}-render" --list | sed -n 's/^\w*  "\([^"]*\)".*/\1/p' >"$product-names.txt"
    diff <(cat "$product-names.txt") <(sed -n 's/^parameter //p' "$product-vst3.txt" | grep -vx Bypass) \
        || fail "the $product VST3 under Wine has other parameters than the processor"
    expect_close "$product VST3 with \"$preset\"" "$product-vst3.f32" "${product,,}-expected.wav"
    # The state the Windows plug-in gives back is the one it was given, as the Linux renderer reads it.
    "$linux/bin/${product,,}-render" --quiet --block 512 --tail 0 --bits 32 --state "$product-saved.vstpreset" input.wav "$product-roundtrip.wav" \
        || fail "the state the $product VST3 saved under Wine does not load on Linux"
    cmp -s "$product-roundtrip.wav" "${product,,}-expected.wav" || fail "the state the $product VST3 saved under Wine is not the one it was given"
done

wine "$windows/bin/vst2_check.exe" "$windows/vst/Velmora.dll" velmora.state input.f32 velmora-vst2.f32 velmora-vst2.chunk \
    | tr -d '\r' >velmora-vst2.txt || { cat velmora-vst2.txt; fail "Velmora.dll did not load in our VST2 host under Wine"; }
for line in name=Velmora vendor=Korvane product=Velmora vendorVersion=67584 uniqueID=4b767262 inputs=2 outputs=2 \
            parameters=10 hasEditor=1 chunks=1 "parameter 0 mix=0.35" carelessHost=ok; do
    grep -qx "$line" velmora-vst2.txt || fail "Velmora.dll under Wine does not report $line: $(cat velmora-vst2.txt)"
done
expect_close "Velmora.dll" velmora-vst2.f32 velmora-vst2-expected.wav
"$linux/bin/velmora-render" --quiet --block 512 --tail 0 --bits 32 --state velmora-vst2.chunk input.wav velmora-vst2-roundtrip.wav
cmp -s velmora-vst2-roundtrip.wav velmora-vst2-expected.wav || fail "the chunk Velmora.dll gave back under Wine is not the state it was given"

#------------------------------------------------------------------------------
echo "== the CLAP plug-ins in our CLAP host under Wine"
# Two seconds of the test signal, in a folder of its own.
mkdir -p clap && write_test_signal "$work/clap" 96000
for product in gostrel velmora; do
    Product=${product^}
    preset=$([ $product = gostrel ] && echo "Drum Bus" || echo "Long Hall")
    cp "$windows/clap/$Product.clap" clap/
    mkdir -p "clap/presets-$Product" && cp "$linux/presets/$Product"/*.vstpreset "clap/presets-$Product/"
    (
        cd clap
        wine "$windows/bin/clap_check.exe" describe "$Product.clap" | tr -d '\r' >"$product-describe.txt" \
            || fail "$Product.clap under Wine: $(cat "$product-describe.txt")"
        version=$([ $product = gostrel ] && echo 3.1.0 || echo 1.8.0)
        feature=$([ $product = gostrel ] && echo compressor || echo reverb)
        for line in "id=com.korvane.$product" "name=$Product" vendor=Korvane "version=$version" \
                    "features=audio-effect,$feature,stereo" inputs=2 outputs=2 latency=0 text-roundtrip=ok; do
            grep -qx "$line" "$product-describe.txt" || fail "$Product.clap under Wine does not report $line"
        done
        diff <("$linux/bin/$product-render" --list | sed -n 's/^\w*  "\([^"]*\)".*/\1/p') \
             <(sed -n 's/^parameter \([^|]*\)|.*/\1/p' "$product-describe.txt") \
            || fail "$Product.clap under Wine has other parameters than the processor"

        wine "$windows/bin/clap_check.exe" process "$Product.clap" "presets-$Product/$preset.vstpreset" input.f32 \
                "$product-clap.f32" "$product-clap.state" | tr -d '\r' >"$product-process.txt" \
            || fail "$Product.clap under Wine: $(cat "$product-process.txt")"
        grep -qx state-roundtrip=identical "$product-process.txt" || fail "$Product.clap under Wine did not give back its state"
        "$linux/bin/$product-render" --quiet --block 512 --tail 0 --bits 32 --state "presets-$Product/$preset.vstpreset" \
            input.wav "$product-expected.wav"
        expect_close "$Product.clap with \"$preset\"" "$product-clap.f32" "$product-expected.wav"
        "$linux/bin/$product-render" --quiet --block 512 --tail 0 --bits 32 --state "$product-clap.state" input.wav "$product-roundtrip.wav"
        cmp -s "$product-roundtrip.wav" "$product-expected.wav" || fail "the state $Product.clap saved under Wine is not the one it was given"

        wine "$windows/bin/clap_check.exe" presets "$Product.clap" "presets-$Product" | tr -d '\r' >"$product-presets.txt" \
            || fail "$Product.clap presets under Wine: $(cat "$product-presets.txt")"
        [ "$(grep -c '^preset ' "$product-presets.txt")" = "$(ls "presets-$Product" | wc -l)" ] \
            || fail "$Product.clap under Wine offers other presets than the build wrote"

        if [ $product = gostrel ]; then target=("Crossover Frequency 1" 12000); else target=(mix 1); fi
        wine "$windows/bin/clap_check.exe" events "$Product.clap" "${target[@]}" | tr -d '\r' >"$product-events.txt" \
            || fail "$Product.clap events under Wine: $(cat "$product-events.txt")"
        for line in "mid-block-event=frame 300" careless-calls=ok rates-and-blocks=ok hostile-states=refused; do
            grep -qx "$line" "$product-events.txt" || fail "$Product.clap under Wine: no '$line'"
        done

        size=$([ $product = gostrel ] && echo 730x508 || echo 464x492)
        wine "$windows/bin/clap_check.exe" editor "$Product.clap" 20 | tr -d '\r' >"$product-editor.txt" \
            || fail "$Product.clap's editor under Wine: $(cat "$product-editor.txt")"
        scaled=$([ $product = gostrel ] && echo 1460x1016 || echo 928x984)
        grep -qx "editor=$size" "$product-editor.txt" && grep -qx cycles=20 "$product-editor.txt" \
            && grep -qx "editor-at-scale-2=$scaled" "$product-editor.txt" && grep -qx "window-at-scale-2=$scaled" "$product-editor.txt" \
            || fail "$Product.clap's editor under Wine: $(cat "$product-editor.txt")"

        # Threads, typed text and sizes as real hosts use them.
        automated=$([ $product = gostrel ] && echo "Band 1 Threshold" || echo Decay)
        wine "$windows/bin/clap_check.exe" threads "$Product.clap" "$automated" | tr -d '\r' >"$product-threads.txt" \
            || fail "$Product.clap threads under Wine: $(cat "$product-threads.txt")"
        wine "$windows/bin/clap_check.exe" text "$Product.clap" | tr -d '\r' >"$product-text.txt" \
            || fail "$Product.clap typed text under Wine: $(cat "$product-text.txt")"
        wine "$windows/bin/clap_check.exe" sizes "$Product.clap" | tr -d '\r' >"$product-sizes.txt" \
            || fail "$Product.clap sizes under Wine: $(cat "$product-sizes.txt")"
        # grep reads the files itself: under pipefail, a grep -q at the end of a pipe that quits at
        # its first match can kill the writer with SIGPIPE and fail a check that passed.
        for line in value-order=ok echoes=0 concurrent-instances=200 typed-text=ok scale-changes=kept-zoom; do
            grep -qx "$line" "$product-threads.txt" "$product-text.txt" "$product-sizes.txt" \
                || fail "$Product.clap under Wine: no '$line' in: $(cat "$product-threads.txt" "$product-text.txt" "$product-sizes.txt")"
        done
    )
    echo "$Product.clap under Wine: identity, parameters, sound, state, presets, events, 20 editor cycles, threads, typed text, sizes"
done

#------------------------------------------------------------------------------
echo "== Gostrel.exe under Wine"
# Starts Gostrel.exe ($1: its log) and takes a screenshot of its window ($2); sets app_pid,
# window and size.
open_gostrel_exe()
{
    wine "$windows/bin/Gostrel.exe" >"$1" 2>&1 &
    app_pid=$!
    started_pids+=($app_pid)
    # Wine makes X windows of its own beside the application's; the visible one is the window.
    wait_for 60 xdotool search --onlyvisible --name '^Gostrel$' || fail "Gostrel.exe opened no window under Wine ($1)"
    sleep 3
    window=$(xdotool search --onlyvisible --name '^Gostrel$' | head -1)
    import -window "$window" "$2" || fail "could not take a screenshot of Gostrel.exe ($2)"
    size=$(identify -format '%w %h' "$2")
}

# Alt+F4, as a user closes it; true when Gostrel.exe has ended by itself (it is ended anyway).
quit_gostrel_exe()
{
    local quit=0
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
    xdotool key --window "$window" alt+F4
    for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
    kill -0 "$app_pid" 2>/dev/null && quit=1
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" || true
    forget_pid "$app_pid"
    return $quit
}

# The spectrum display as its user left it shown (%APPDATA%\Korvane\Gostrel.display), found in
# the screenshot ($1) at $2 times 100 %: its three crossover lines drawn.
check_spectrum_display()
{
    local seen
    seen=$("$linux/tests/e2e/spectrum_picture" "$1" find find "$2") || fail "no spectrum display in Gostrel.exe's window: $seen (see $1)"
    grep -q 'lines=3$' <<<"$seen" || fail "Gostrel.exe's spectrum display shows no three crossover lines: $seen (see $1)"
    echo "Gostrel.exe's spectrum display at $2 x: $(tr '\n' ' ' <<<"$seen")"
}
mkdir -p "$windows_user_folder/AppData/Roaming/Korvane"
echo open >"$windows_user_folder/AppData/Roaming/Korvane/Gostrel.display"

# Where JUCE keeps an application's settings on Windows: %APPDATA%\<name>\<name>.settings.
settings="$windows_user_folder/AppData/Roaming/Gostrel/Gostrel.settings"
rm -f "$settings"
shot="$artifacts/gostrel-windows.png"
open_gostrel_exe gostrel-exe.log "$shot"
[ "${size% *}" -ge 730 ] && [ "${size#* }" -ge 676 ] || fail "Gostrel.exe's window is $size, too small for its 730 x 480 editor, its bar and its display"
check_spectrum_display "$shot" 1
# The editor's grey background, its meter frames' dark grey and, in a drawn editor, many shades.
colours=$(convert "$shot" -format '%k' info:)
[ "$colours" -gt 200 ] || fail "Gostrel.exe's window looks empty ($colours colours, see $shot)"
histogram=$(convert "$shot" -format '%c' histogram:info:)
grep -q '#555555' <<<"$histogram" || fail "no editor background in Gostrel.exe's window (see $shot)"
# Wine has no audio device here: the notice that says so, shown after the window's first
# picture, is drawn (the window repaints under Wine).
grep -qi '#5A1010' <<<"$histogram" || fail "Gostrel.exe's window does not show the notice of the missing audio device: it did not repaint (see $shot)"
quit_gostrel_exe || fail "Gostrel.exe did not quit on Alt+F4"
[ -s "$settings" ] || fail "Gostrel.exe wrote no settings file at $settings"

# At the user's zoom of 150 %, kept beside the display's file.
echo "zoom=150" >"$windows_user_folder/AppData/Roaming/Korvane/Gostrel.editor"
shot="$artifacts/gostrel-windows-zoom-150.png"
open_gostrel_exe gostrel-exe-150.log "$shot"
[ "${size% *}" -ge 1095 ] && [ "${size#* }" -ge 1014 ] || fail "at 150 % Gostrel.exe's window is $size, too small for its editor with the display"
check_spectrum_display "$shot" 1.5
quit_gostrel_exe || true
rm "$windows_user_folder/AppData/Roaming/Korvane/Gostrel.editor"
grep -q 'name="filterState"' "$settings" || fail "Gostrel.exe's settings file holds no state"

echo "== Gostrel.exe under Wine at 192 dpi"
# Windows' display scale of 200 %: JUCE's applications are DPI-aware and open at twice the size.
set_wine_dpi()
{
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w
}
set_wine_dpi 192
# A position kept from a desktop with more room: the window comes back whole on the screen.
sed -i 's/name="windowX" val="[-0-9]*"/name="windowX" val="2300"/; s/name="windowY" val="[-0-9]*"/name="windowY" val="1500"/' "$settings"
grep -q 'name="windowX" val="2300"' "$settings" || fail "Gostrel.exe's settings file keeps no window position"
shot="$artifacts/gostrel-windows-192dpi.png"
open_gostrel_exe gostrel-exe-192.log "$shot"
[ "${size% *}" -ge 1460 ] && [ "${size#* }" -ge 1352 ] || fail "at 192 dpi Gostrel.exe's window is $size, not twice its 730 x 676 editor with the display"
check_spectrum_display "$shot" 2
read -r screen_width screen_height < <(xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
read -r x y < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + ${size% *})) -le "$screen_width" ] && [ $((y + ${size#* })) -le "$screen_height" ] \
    || fail "at 192 dpi Gostrel.exe's window lies at $x,$y with its $size, partly off the ${screen_width} x ${screen_height} screen"
grep -q '#555555' <<<"$(convert "$shot" -format '%c' histogram:info:)" || fail "no editor background in Gostrel.exe's window at 192 dpi (see $shot)"
echo "Gostrel.exe at 192 dpi: window $size at $x,$y"
quit_gostrel_exe || true
set_wine_dpi 96

#------------------------------------------------------------------------------
echo "== the installer under Wine"
installer=$(ls "$windows"/package/Korvane-Gostrel-Velmora-*-setup.exe)
wine "$installer" /S || fail "the installer failed"
wineserver -w
program_files="$WINEPREFIX/drive_c/Program Files"
installed=(
    "$program_files/Korvane/Gostrel/Gostrel.exe"
    "$program_files/Korvane/Gostrel/Velmora.exe"
    "$program_files/Korvane/Gostrel/gostrel-render.exe"
    "$program_files/Korvane/Gostrel/velmora-render.exe"
    "$program_files/Korvane/Gostrel/Uninstall.exe"
    "$program_files/Common Files/VST3/Gostrel.vst3/Contents/x86_64-win/Gostrel.vst3"
    "$program_files/Common Files/VST3/Velmora.vst3/Contents/x86_64-win/Velmora.vst3"
    "$program_files/VSTPlugins/Velmora.dll"
    "$program_files/Common Files/CLAP/Gostrel.clap"
    "$program_files/Common Files/CLAP/Velmora.clap"
    "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Gostrel.lnk"
)
for file in "${installed[@]}"; do
    [ -f "$file" ] || fail "the installer did not install $file"
done
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane Gostrel and Velmora' /v UninstallString >/dev/null 2>&1 \
    || fail "the installer registered no uninstaller"
# The installed renderer runs from where it lies.
wine "$program_files/Korvane/Gostrel/gostrel-render.exe" --list | tr -d '\r' | grep '^threshold1' >/dev/null || fail "the installed renderer does not run"

wine "$program_files/Korvane/Gostrel/Uninstall.exe" /S || fail "the uninstaller failed"
wineserver -w
for file in "${installed[@]}"; do
    [ ! -e "$file" ] || fail "the uninstaller left $file"
done
for folder in "$program_files/Korvane" "$program_files/Common Files/VST3/Gostrel.vst3" "$program_files/Common Files/VST3/Velmora.vst3" \
              "$program_files/VSTPlugins" "$program_files/Common Files/CLAP"; do
    [ ! -e "$folder" ] || fail "the uninstaller left the folder $folder: $(find "$folder" | head)"
done
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane Gostrel and Velmora' >/dev/null 2>&1 \
    || fail "the uninstaller left its registry key"
[ -s "$settings" ] || fail "the uninstaller removed the user's settings"

#------------------------------------------------------------------------------
echo "== reinstalls, a second install elsewhere and files in use, under Wine"
drive_c="$WINEPREFIX/drive_c"
install_quietly()
{
    wine "$installer" /S "$@" || fail "the installer failed ($*)"
    wineserver -w
}
# Another VST2 folder at a reinstall: the old copy goes (a host would go on loading it).
install_quietly '/VST2DIR=C:\VST2a'
[ -f "$drive_c/VST2a/Velmora.dll" ] || fail "no Velmora.dll in the VST2 folder asked for"
install_quietly '/VST2DIR=C:\VST2b'
[ -f "$drive_c/VST2b/Velmora.dll" ] || fail "a reinstall did not put Velmora.dll into the new VST2 folder"
[ ! -e "$drive_c/VST2a/Velmora.dll" ] || fail "a reinstall with another VST2 folder left the old Velmora.dll behind"
# No folders given: the recorded ones.
install_quietly
[ -f "$drive_c/VST2b/Velmora.dll" ] && [ ! -e "$program_files/VSTPlugins/Velmora.dll" ] \
    || fail "a reinstall did not keep the recorded VST2 folder"
# A second install into another program folder: the first goes with everything it made.
install_quietly '/D=C:\Elsewhere\Korvane'
[ -f "$drive_c/Elsewhere/Korvane/Gostrel.exe" ] || fail "the second install is not in C:\\Elsewhere\\Korvane"
[ ! -e "$program_files/Korvane" ] || fail "a second install elsewhere left the first: $(find "$program_files/Korvane" | head)"

# An uninstall while Gostrel.exe runs: it says so (exit code 2 when silent), the program and the
# record stay; once Gostrel.exe has quit, the next uninstall removes everything.
wine "$drive_c/Elsewhere/Korvane/Gostrel.exe" >gostrel-in-use.log 2>&1 &
app_pid=$!
started_pids+=($app_pid)
wait_for 60 xdotool search --onlyvisible --name '^Gostrel$' || fail "the installed Gostrel.exe opened no window"
status=0
wine "$drive_c/Elsewhere/Korvane/Uninstall.exe" /S '_?=C:\Elsewhere\Korvane' || status=$?
[ "$status" -eq 2 ] || fail "an uninstall with Gostrel.exe running ended with status $status, not 2 (files in use)"
[ -f "$drive_c/Elsewhere/Korvane/Gostrel.exe" ] || fail "the running Gostrel.exe was removed"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane Gostrel and Velmora' /v UninstallString >/dev/null 2>&1 \
    || fail "the record was removed although Gostrel.exe stays"
window=$(xdotool search --onlyvisible --name '^Gostrel$' | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
xdotool key --window "$window" alt+F4
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" || true
forget_pid "$app_pid"
wine "$drive_c/Elsewhere/Korvane/Uninstall.exe" /S || fail "the second uninstall failed"
wineserver -w
left=$(find "$drive_c" \( -iname 'Velmora.dll' -o -iname 'Gostrel.exe' -o -iname 'Gostrel.vst3' -o -iname 'Velmora.vst3' -o -iname '*.clap' \) -print)
[ -z "$left" ] || fail "after the uninstalls these are left: $left"
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane Gostrel and Velmora' >/dev/null 2>&1 \
    || fail "the last uninstall left its registry key"

echo "PASS: renderers, VST3s, VST2, CLAPs, Gostrel.exe, the installer, reinstalls and files in use under Wine"
