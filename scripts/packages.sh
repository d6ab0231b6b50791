# Sourced by the scripts: installs missing Debian packages when it can.

# Debian's game programs (stockfish, fairymax, gnuchess, xboard) live here.
export PATH="$PATH:/usr/games"

# ensure_packages PACKAGE...: installs those that are not installed yet, as
# root or through sudo; otherwise says what to run and fails.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            sudo=(sudo)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them with: sudo apt-get install ${missing[*]}" >&2
            return 1
        fi
    fi
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building and testing need.
BUILD_PACKAGES=(cmake g++ make libgtest-dev python3 libgoogle-perftools-dev)
TEST_PACKAGES=(stockfish strace man-db xboard xvfb xauth fairymax gnuchess polyglot imagemagick
               xdotool dpkg-dev lintian gnome-chess knights pychess eboard dbus-daemon
               scid chessx dreamchess)
# What the fuzz targets need: clang, its libFuzzer and sanitizer runtimes, and
# llvm-symbolizer for readable reports.
FUZZ_PACKAGES=(clang libclang-rt-dev llvm)
# What scripts/package needs beyond the build: dpkg-shlibdeps for the
# dependencies.
PACKAGE_PACKAGES=(dpkg-dev)
# What scripts/play needs beyond the build, with a display.
PLAY_PACKAGES=(xboard)
# What the windows preset's build needs: Debian's MinGW-w64 cross compiler
# with POSIX threads, GoogleTest's sources for its unit tests, and
# dpkg-source, with which apt-get source unpacks mimalloc's source package;
# and what scripts/package-windows needs beyond it.
WINDOWS_BUILD_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix googletest dpkg-dev
                        debian-archive-keyring)
PACKAGE_WINDOWS_PACKAGES=(zip)
# What runs the Windows programs here (scripts/wine-speed).
WINE_PACKAGES=(wine wine64)
# What the Windows build's tests need beyond the Linux tests' packages: the
# build, Wine, and the zip that one of them packs.
WINDOWS_PACKAGES=("${WINDOWS_BUILD_PACKAGES[@]}" "${WINE_PACKAGES[@]}" "${PACKAGE_WINDOWS_PACKAGES[@]}")
# What the ARM presets' builds need: Debian's cross compiler of the
# architecture, GoogleTest's sources for the unit tests, and what fetches and
# unpacks tcmalloc's package of that architecture (cmake/tcmalloc-cross.cmake);
# and what runs the programs and tests here, qemu-user.
CROSS_BUILD_PACKAGES=(cmake make googletest dpkg-dev debian-archive-keyring)
declare -A CROSS_COMPILERS=([arm64]=g++-aarch64-linux-gnu [armhf]=g++-arm-linux-gnueabihf
                            [armel]=g++-arm-linux-gnueabi)
QEMU_PACKAGES=(qemu-user)
# What the wasm preset's build needs, Debian's emscripten (with node-acorn,
# which its optimising link runs under node), and node, which runs what it
# builds: the tests, and the npm package's command.
WASM_PACKAGES=(cmake make emscripten nodejs)
# What the wasm build's test of the page in a browser needs besides: Chromium,
# which Playwright (an npm package of web/) drives headless.
WEB_TEST_PACKAGES=(chromium)
# cross_build_packages ARCHITECTURE: prints what the build of ARCHITECTURE needs.
cross_build_packages() {
    echo "${CROSS_BUILD_PACKAGES[*]} ${CROSS_COMPILERS[$1]}"
}
