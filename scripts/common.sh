# Shared by the build scripts: where to build and with which generator.
QUARVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if command -v ninja >/dev/null 2>&1; then
  QUARVEL_GENERATOR=(-G Ninja)
else
  QUARVEL_GENERATOR=()
fi
QUARVEL_JOBS="$(nproc 2>/dev/null || echo 2)"
