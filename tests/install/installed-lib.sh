# What the tests of an installed prefix and of an unpacked package share. Sourced; the caller
# sets -euo pipefail and gives, in the environment:
#   NAKAZY_BUILD_DIR, NAKAZY_SOURCE_DIR  the build tree and the sources
#   NAKAZY_GTM_RELEASE                   the build machine's GT.M folder name (V7.0-005_x86_64)
#   NAKAZY_DRIVER_PLUGINS                the folder holding generic/ with the window's driver,
#                                        "" when the windows are not built

work=$(mktemp -d "${TMPDIR:-/tmp}/nakazy-installed-XXXXXX")
moved=()

restore_build_data() {
    local path
    for path in "${moved[@]}"; do
        mv "$path.moved-away" "$path"
    done
    rm -rf "$work"
}
trap restore_build_data EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The build tree's routine sources, call-in table and compiled routines go away while the
# installed copy runs, so that nothing of the build tree can be what makes it work. The build
# tree's own programs then fail, which shows they were found there.
move_build_data_away() {
    local path
    for path in "$NAKAZY_BUILD_DIR/share/nakazy" "$NAKAZY_BUILD_DIR/routines/utf8"; do
        [ -e "$path" ] || fail "no $path in the build tree"
        mv "$path" "$path.moved-away"
        moved+=("$path")
    done
    local status=0
    env -u gtmgbldir XDG_DATA_HOME="$work/build-data" XDG_CACHE_HOME="$work/build-cache" \
        "$NAKAZY_BUILD_DIR/bin/nakazy-cli" write 2026 1 "" "" "" "" "" >/dev/null 2>&1 || status=$?
    [ "$status" -eq 3 ] || fail "the build tree's nakazy-cli ran without its data (exit $status)"
}

# Every page a manual page's SEE ALSO names is one of the package's or one this machine's
# man finds (Debian's own): no page of another system or of no package at all.
check_see_also() {
    local man=$1 page name section
    for page in "$man"/man1/*.gz; do
        while read -r name section; do
            [ -e "$man/man$section/$name.$section.gz" ] && continue
            man -w "$section" "$name" >/dev/null 2>&1 ||
                fail "$(basename "$page") names $name($section), a page nobody has"
        done < <(zcat "$page" | sed -n '/^\.SH ДИВ\. ТАКОЖ/,/^\.SH/p' |
            sed -n 's/^\.BR \([^ ]*\) (\([0-9a-z]*\)).*/\1 \2/p' | sed 's/\\-/-/g')
    done
}

# The installed binaries name no GT.M folder, no run path, and nothing of the build machine.
check_binaries() {
    local bin=$1 program
    for program in "$bin"/nakazy*; do
        # nakazy-certs is a script: only the texts below are looked for in it.
        if [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] &&
            readelf -d "$program" | grep -E 'RPATH|RUNPATH|libgtmshr'; then
            fail "$program pins a library folder"
        fi
        for text in "$NAKAZY_GTM_RELEASE" "fis-gtm/V" "$NAKAZY_BUILD_DIR" "$NAKAZY_SOURCE_DIR"; do
            if strings "$program" | grep -F -- "$text"; then
                fail "$program holds \"$text\""
            fi
        done
    done
}

# Runs `bin`/nakazy-cli on new registers: the user's own, made on first use, and one made by
# nakazy-makeregister. The routines are compiled into the user's cache, nowhere else.
exercise_cli() {
    local bin=$1 out
    unset gtmgbldir gtmroutines gtm_dist GTMCI gtm_icu_version
    export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

    local status=0 year
    out=$("$bin/nakazy-cli" years 2>&1) || status=$?
    [ "$status" -eq 3 ] && [[ $out == *"Реєстру в $work/data/nakazy/USER немає"* ]] ||
        fail "years with no register (exit $status): $out"
    [ ! -e "$work/data/nakazy" ] || fail "years made a register"
    year=$(date +%Y)
    out=$("$bin/nakazy-cli" write "$year" 7 "перший рядок" "Т1" "" "" "") || fail "write: exit $?"
    [ "$out" = "ЗАПИСАНО !" ] || fail "write said: $out"
    [ "$("$bin/nakazy-cli" current-year)" = "$year" ] || fail "current-year is not $year"
    out=$("$bin/nakazy-cli" show "$year" 7) || fail "show: exit $?"
    [ "$out" = $'перший рядок\nТ1' ] || fail "show gave: $out" # $(...) drops the empty lines
    out=$("$bin/nakazy-cli" orders "$year") || fail "orders: exit $?"
    [ "$out" = $'7\tперший рядок\tТ1\t\t\t' ] || fail "orders gave: $out"

    local gld
    gld=$("$bin/nakazy-makeregister" "$work/made") || fail "nakazy-makeregister: exit $?"
    out=$(gtmgbldir=$gld "$bin/nakazy-cli" years) || fail "years on a made register: exit $?"
    [ -z "$out" ] || fail "a made register lists years: $out"

    ls "$XDG_CACHE_HOME"/nakazy/*/*/utf8/NAKAZY.o >/dev/null || fail "no NAKAZY.o in the cache"
    if find "$bin/.." -name '*.o' | grep .; then
        fail "objects compiled beside the installed files"
    fi
    echo "nakazy-cli: listed, loaded and wrote on new registers"
}

# The installed nakazy-certs makes an office's files, the installed nakazy-server serves a new
# register with them on a free loopback port, and the installed nakazy-cli writes and reads
# through it, chosen by a server.conf like the example the package ships.
exercise_server() {
    local bin=$1 example=$2 settings=$3 certs=$work/certs out port="" log=$work/server.log pid status=0
    unset gtmgbldir gtmroutines gtm_dist GTMCI gtm_icu_version
    export XDG_DATA_HOME=$work/server-data XDG_CACHE_HOME=$work/server-cache
    [ -s "$example" ] || fail "no example server.conf at $example"
    [ -s "$settings" ] || fail "no nakazy-server.conf at $settings"
    "$bin/nakazy-certs" authority "$certs" Office >/dev/null || fail "nakazy-certs authority"
    "$bin/nakazy-certs" server "$certs" localhost 127.0.0.1 >/dev/null || fail "nakazy-certs server"
    "$bin/nakazy-certs" workstation "$certs" ws-01 >/dev/null || fail "nakazy-certs workstation"
    # The installed settings with this run's places; the key on the command line, as the unit
    # gives it.
    sed -e "s|^listen = .*|listen = 127.0.0.1:0|" -e "s|^ca = .*|ca = $certs/ca.pem|" \
        -e "s|^cert = .*|cert = $certs/server.pem|" -e "s|^register = .*|register = $work/served|" \
        "$settings" >"$work/nakazy-server.conf"
    "$bin/nakazy-server" --config "$work/nakazy-server.conf" --key "$certs/server.key" 2>"$log" &
    pid=$!
    local tries
    for tries in $(seq 600); do
        port=$(sed -n 's/.*слухає на 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log")
        [ -n "$port" ] || ! kill -0 "$pid" 2>/dev/null || { sleep 0.1; continue; }
        break
    done
    [ -n "$port" ] || { kill "$pid" 2>/dev/null; cat "$log" >&2; fail "nakazy-server did not listen"; }
    sed -e "s|^address=.*|address=127.0.0.1:$port|" -e "s|^ca=.*|ca=$certs/ca.pem|" \
        -e "s|^certificate=.*|certificate=$certs/ws-01.pem|" -e "s|^key=.*|key=$certs/ws-01.key|" \
        "$example" >"$work/server.conf"
    export NAKAZY_SERVER_CONF=$work/server.conf
    XDG_DATA_HOME=$work/workstation-data
    out=$("$bin/nakazy-cli" write 2026 9 "через сервер" "Т2" "" "" "") || status=$?
    [ "$status" -eq 0 ] && [ "$out" = "ЗАПИСАНО !" ] || { kill "$pid"; cat "$log" >&2; fail "write through the server (exit $status): $out"; }
    out=$("$bin/nakazy-cli" orders 2026) || status=$?
    unset NAKAZY_SERVER_CONF
    kill "$pid"
    wait "$pid" || true
    [ "$out" = $'9\tчерез сервер\tТ2\t\t\t' ] || { cat "$log" >&2; fail "orders through the server gave: $out"; }
    [ ! -e "$work/workstation-data" ] || fail "the workstation made a register of its own"
    grep -q "CN=ws-01" "$log" || fail "the server's log names no workstation"
    [ -e "$work/served/nakazy.dat" ] || fail "the server did not keep the register its settings name"
    echo "nakazy-server: served nakazy-cli a new register with nakazy-certs' files"
}

# Runs `bin`/nakazy on the offscreen platform, driven from inside by the driver plugin: it
# lists the year, loads order 7 and writes its field 0; nakazy-cli then reads the write.
exercise_window() {
    local bin=$1 year status=0 out
    [ -n "$NAKAZY_DRIVER_PLUGINS" ] || return 0
    year=$("$bin/nakazy-cli" current-year)
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=$NAKAZY_DRIVER_PLUGINS \
        QT_QPA_GENERIC_PLUGINS=nakazydriver NAKAZY_DRIVE_NUMBER=7 \
        NAKAZY_DRIVE_EXPECT="перший рядок" NAKAZY_DRIVE_WRITE="записано вікном" \
        "$bin/nakazy" || status=$?
    [ "$status" -eq 0 ] || fail "the window did not write (exit $status)"
    out=$("$bin/nakazy-cli" show "$year" 7)
    [ "${out%%$'\n'*}" = "записано вікном" ] || fail "after the window's save, show gave: $out"
    echo "nakazy: listed, loaded and wrote"
}

# The menu entry and the AppStream metadata as their validators read them; `root` is a prefix
# or a root holding usr/.
validate_desktop_files() {
    local share=$1/share
    [ -d "$share" ] || share=$1/usr/share
    [ -n "$NAKAZY_DRIVER_PLUGINS" ] || return 0
    desktop-file-validate "$share/applications/nakazy.desktop" || fail "desktop-file-validate"
    appstreamcli validate-tree --no-net "$1" || fail "appstreamcli validate-tree"
    local size
    for size in 16 22 24 32 48 64 128 256; do
        [ -s "$share/icons/hicolor/${size}x${size}/apps/nakazy.png" ] || fail "no ${size}px icon"
    done
}
