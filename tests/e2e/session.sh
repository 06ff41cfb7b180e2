# Shared by the end-to-end scripts: a private X display and JACK server, both stopped by
# PID when the script exits, whatever way it exits.
started_pids=()

# The editors' zoom is the user's: each script starts from none (100 %) in its scratch folder.
export XDG_CONFIG_HOME="$work/xdg-config"

stop_started_processes()
{
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started_pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    started_pids=()
}
trap stop_started_processes EXIT

# For a process the script has ended and reaped itself: its PID may be reused, so it must not be
# signalled again at exit.
forget_pid()
{
    local pid kept=()
    for pid in "${started_pids[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    started_pids=("${kept[@]}")
}

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for()
{
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# Starts a private X server; with the close_window helper as argument, also creates the
# atoms a window manager would, which JUCE looks up but does not create.
start_xvfb()
{
    local helper=${1:-}
    local number
    for number in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
    done
    Xvfb ":$number" -noreset -screen 0 2560x1600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    started_pids+=($!)
    export DISPLAY=":$number"
    wait_for 20 xdpyinfo || fail "Xvfb did not start on $DISPLAY"
    if [ -n "$helper" ]; then
        "$helper" --intern || fail "could not prepare the display"
    fi
}

# Starts a private JACK server at 48 kHz; $1 is its period in frames (default 512).
start_jack()
{
    local period=${1:-512}
    # One fixed server name: JACK reclaims a dead server's slot in its registry only for the
    # same name, so a name per run would fill its eight slots after a few killed servers.
    export JACK_DEFAULT_SERVER="kor-test"
    export JACK_NO_AUDIO_RESERVATION=1
    # Clients must not start a server of their own should this one die: nobody would stop it.
    export JACK_NO_START_SERVER=1
    # Four capture ports, as an interface with a side-chain pair beside the main one.
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$period" -C 4 -P 2 >"$work/jackd.log" 2>&1 &
    started_pids+=($!)
    wait_for 20 jack_lsp || fail "jackd did not start (see $work/jackd.log)"
}
