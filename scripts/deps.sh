# Sourced by the scripts: installs the Debian packages the build needs when they are missing.
korvex_install_deps() {
    # Fonts: offscreen tests measure text, which needs at least one real font.
    local wanted=(cmake g++ make pkg-config qt6-base-dev libgl-dev fontconfig fonts-dejavu-core
                  libgtest-dev libgmock-dev qt6-svg-dev desktop-file-utils appstream
                  googletest libbenchmark-dev libssl-dev dbus-daemon "$@")
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
