# Debian packages the project needs, and installing those that are missing.
# Sourced by scripts/run, scripts/test, scripts/bench and scripts/package.

# The build (nakazy-server speaks to systemd through libsystemd), and what the program loads at
# run time (Qt's Ukrainian catalogue).
NAKAZY_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config fis-gtm qt6-base-dev libssl-dev
                       libconfig-dev libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev
                       libsystemd-dev qt6-translations-l10n)
# What scripts/package needs beyond the build: CPack's Debian generator (dpkg-shlibdeps, file)
# and lintian.
NAKAZY_PACKAGE_PACKAGES=(dpkg-dev file lintian)
# What scripts/test needs beyond the build: the layout check of the C++ files, an X server, a
# window manager and the tools that drive it for the tests on X11, what checks the installed
# files and the package; the remote register's tests make certificates (openssl), network
# namespaces (iproute2) and check the server's unit (systemd-analyze).
NAKAZY_TEST_PACKAGES=(clang-format xvfb openbox xdotool wmctrl desktop-file-utils appstream
                      "${NAKAZY_PACKAGE_PACKAGES[@]}" openssl iproute2 systemd)
# What scripts/fuzz needs beyond the build: clang and its libFuzzer and sanitizer runtimes.
NAKAZY_FUZZ_PACKAGES=(clang libclang-rt-dev)

nakazy_missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            echo "$package"
    done
}

# nakazy_ensure_packages PACKAGE...: apt-get update, then apt-get install of the missing ones
# (through sudo when not root).
nakazy_ensure_packages() {
    local missing
    missing=$(nakazy_missing_packages "$@")
    [ -z "$missing" ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: $missing" >&2
    # shellcheck disable=SC2086
    "${sudo[@]}" apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends $missing
}
