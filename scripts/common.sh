# Shared by the build scripts: where the project is and how many jobs to run.
# The job count is the first of: -j N / -jN / --jobs N / --jobs=N on the
# script's command line, QUARVEL_JOBS, CMAKE_BUILD_PARALLEL_LEVEL, the number
# of processors. The arguments that remain are in QUARVEL_ARGS.
QUARVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QUARVEL_JOBS="${QUARVEL_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}"
QUARVEL_ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j | --jobs)
      [ $# -ge 2 ] || { echo "$(basename "$0"): $1 needs a number" >&2; exit 2; }
      QUARVEL_JOBS="$2"
      shift 2
      ;;
    -j* ) QUARVEL_JOBS="${1#-j}"; shift ;;
    --jobs=*) QUARVEL_JOBS="${1#--jobs=}"; shift ;;
    *) QUARVEL_ARGS+=("$1"); shift ;;
  esac
done
case "$QUARVEL_JOBS" in
  '' | *[!0-9]* | 0)
    echo "$(basename "$0"): the job count must be a positive whole number, not '$QUARVEL_JOBS'" >&2
    exit 2
    ;;
esac
# Every cmake --build and ctest of the script runs with that many jobs.
export CMAKE_BUILD_PARALLEL_LEVEL="$QUARVEL_JOBS"
export CTEST_PARALLEL_LEVEL="$QUARVEL_JOBS"
