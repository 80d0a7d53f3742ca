# Builds every tree and runs every test: the host and pc suites, the board
# images against the host build, the host suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the host tree's firmware
# and board suites built for arm64 under qemu-user (on a machine that is
# not arm64 itself), and every fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
trees=(host pc arm emu sanitize fuzz)
if [ "$(dpkg --print-architecture)" != arm64 ]; then
  trees+=(arm64)
fi
scripts/build.sh "${trees[@]}"
ctest --preset host
ctest --preset pc
ctest --preset emu
ctest --preset sanitize
if [[ " ${trees[*]} " == *" arm64 "* ]]; then
  ctest --preset arm64
fi
scripts/fuzz.sh
