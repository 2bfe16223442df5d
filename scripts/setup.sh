#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, then configures and builds.
#   scripts/setup.sh [--preset NAME] [--target TARGET] [--no-build]
# The build runs ZQR_JOBS compile jobs at once (every core when it is unset).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZQR_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [ "$jobs" -lt 1 ]; then
  echo "setup.sh: ZQR_JOBS must be a whole number of jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi

preset=linux-amd64-release
build=1
target=()
while [ $# -gt 0 ]; do
  case "$1" in
    --preset) preset="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    --target) target=(--target "$2"); shift 2 ;;
    *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev zlib1g-dev libbrotli-dev libpng-dev libssl-dev
  nlohmann-json3-dev libasio-dev libsdl2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslang-tools spirv-tools libx11-dev x11-utils
  xvfb xauth xdg-utils xdotool xfonts-base chromium chromium-driver nodejs npm
  iproute2 nftables vde2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # node and npm may come from outside Debian's packages; only ask apt for them when absent.
  want=()
  for p in "${missing[@]}"; do
    case "$p" in
      nodejs) command -v node >/dev/null || want+=("$p") ;;
      npm) command -v npm >/dev/null || want+=("$p") ;;
      *) want+=("$p") ;;
    esac
  done
  if [ ${#want[@]} -gt 0 ]; then
    echo "setup: installing ${want[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
  fi
fi

# The launcher's web front end.
if [ -f launcher/ui/package-lock.json ]; then
  if [ ! -d launcher/ui/node_modules ] || [ launcher/ui/package-lock.json -nt launcher/ui/node_modules/.package-lock.json ]; then
    echo "setup: installing the front end's npm packages"
    (cd launcher/ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

if [ "$build" -eq 1 ]; then
  extra=()
  [ "${CI:-}" = "true" ] && extra+=(-DZQR_WERROR=ON)
  cmake --preset "$preset" "${extra[@]}" >/dev/null
  cmake --build "$(scripts/build-dir.sh "$preset")" -j"$jobs" "${target[@]}"
fi
