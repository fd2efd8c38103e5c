# Sourced by the scripts that fetch a Debian source package for the Windows
# builds (pugixml-source.sh, sqlite-source.sh): the package comes through
# apt like any package, its files checked against the archive's signed
# index, and is unpacked with Debian's patches applied.
# Sets $sudo (empty for root) and defines fetch_debian_source PACKAGE, which
# unpacks PACKAGE's source into a temporary folder, removed on exit, and
# sets $source_dir to the unpacked tree.

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Run as root to fetch Debian source packages" >&2; exit 1; }
    sudo=sudo
fi

# apt waits for no one on the lists' lock: try again while another apt runs.
apt_update() {
    for _ in $(seq 60); do
        $sudo apt-get update -qq && return 0
        echo "apt-get update failed (another apt running?); again in 10 s" >&2
        sleep 10
    done
    return 1
}

# Source packages need a deb-src entry: the same archive, suites,
# components and key as the binary packages'.
ensure_deb_src() {
    local package=$1
    if ! apt-get indextargets --format '$(IDENTIFIER)' | grep -qx Sources; then
        if [ -f /etc/apt/sources.list.d/debian.sources ]; then
            echo "Adding /etc/apt/sources.list.d/debian-src.sources (deb-src for Debian's own archive)"
            sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
                $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
        elif [ -f /etc/apt/sources.list ]; then
            echo "Adding /etc/apt/sources.list.d/debian-src.list (deb-src for Debian's own archive)"
            sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
        else
            echo "No Debian archive configured for apt: cannot fetch $package's source" >&2
            exit 1
        fi
        apt_update
    elif ! apt-cache showsrc "$package" >/dev/null 2>&1; then
        apt_update
    fi
}

source_work=""
fetch_debian_source() {
    local package=$1
    ensure_deb_src "$package"
    source_work=$(mktemp -d)
    trap 'rm -rf "$source_work"' EXIT
    # apt downloads as its own user where it can.
    id _apt >/dev/null 2>&1 && [ -z "$sudo" ] && chown _apt "$source_work"
    echo "Fetching $package's source package (apt-get source $package)"
    (cd "$source_work" && apt-get source -qq "$package" >/dev/null)
    source_dir=$(find "$source_work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
    [ -n "$source_dir" ] || { echo "apt-get source $package unpacked no $package-* folder" >&2; exit 1; }
}
