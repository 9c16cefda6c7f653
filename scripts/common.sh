# shellcheck shell=bash
# What the scripts share. Sourcing this file changes to the top of the tree.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# install_packages <package>...: installs those of the Debian packages that are missing.
install_packages() {
    if ! command -v dpkg-query >/dev/null; then
        echo "Not a Debian system; expecting the equivalents of: $*" >&2
        return
    fi

    local package missing=()
    for package in "$@"; do
        if [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) != installed ]]; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]} == 0)); then
        return
    fi

    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=300)
    if ((EUID != 0)); then
        apt=(sudo "${apt[@]}")
    fi
    echo "Installing ${missing[*]}" >&2
    "${apt[@]}" update >&2
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >&2
}

# configure <preset>: installs what the preset needs, and prepares build/<preset>.
# Warnings are errors when CI=true.
configure() {
    local preset=$1

    # The platform's log and utility headers check our declarations of those services.
    local packages=(cmake ninja-build g++ googletest android-liblog-dev android-libcutils-dev)
    case $preset in
    asan | tsan | fuzz) packages+=(clang-19 libclang-rt-19-dev llvm-19) ;;
    aarch64) packages+=(clang-19 libclang-rt-19-dev lld-19 g++-aarch64-linux-gnu qemu-user) ;;
    esac
    install_packages "${packages[@]}"

    local werror=OFF
    if [[ ${CI:-} == true ]]; then
        werror=ON
    fi
    cmake --preset "$preset" -DZORVANE_WERROR=$werror --log-level=WARNING
}

# build <preset> [<target>...]: configures the preset, and builds in build/<preset>.
build() {
    local preset=$1
    shift

    configure "$preset"
    cmake --build "build/$preset" --target "${@:-all}"
}

# for_each_seed <jobs> <first> <last> <command>: runs `<command> <seed>` for every seed from first to
# last, <jobs> at a time, and adds the number of seeds whose command failed to failed.
for_each_seed() {
    local jobs=$1 first=$2 last=$3 command=$4 seed running=0
    for ((seed = first; seed <= last; ++seed)); do
        if ((running == jobs)); then
            wait -n || failed=$((failed + 1))
            running=$((running - 1))
        fi
        "$command" "$seed" &
        running=$((running + 1))
    done
    while ((running > 0)); do
        wait -n || failed=$((failed + 1))
        running=$((running - 1))
    done
}
