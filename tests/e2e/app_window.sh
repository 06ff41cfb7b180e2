# Shared by the end-to-end scripts that start a product's application and close its window as a
# user does: $product, $app, $close_window and $work set by the script, session.sh sourced.
app_pid="" window=""

start_app()
{
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    started_pids+=($app_pid)
    wait_for 30 xdotool search --name "^$product\$" || fail "no window titled $product"
    window=$(xdotool search --name "^$product\$" | head -1)
    sleep 2
}

quit_app()
{
    "$close_window" "$window" || fail "could not ask the window to close"
    for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
    ! kill -0 "$app_pid" 2>/dev/null || fail "$product did not quit: $(tail -5 "$work/app.log")"
    wait "$app_pid" || fail "$product ended with an error: $(cat "$work/app.log")"
    forget_pid "$app_pid"
}
