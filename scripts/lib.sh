# Shared by the scripts: find CPython 3.13, make the virtual environment,
# build. Source it; it defines functions and sets ROOT and VENV.
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
VENV="${VENV:-$ROOT/.venv}"

is_python313() {
  [ -n "$1" ] && "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' >/dev/null 2>&1
}

# Prints the path of a CPython 3.13 interpreter, or fails with advice.
find_python313() {
  if [ -n "${PYTHON:-}" ]; then
    if is_python313 "$PYTHON"; then echo "$PYTHON"; return 0; fi
    echo "error: PYTHON=$PYTHON is not a working CPython 3.13" >&2
    return 1
  fi
  local candidates=()
  candidates+=("$(command -v python3.13 2>/dev/null || true)")
  candidates+=(/usr/bin/python3.13 /usr/local/bin/python3.13)
  # pyenv's shim runs 3.13 only when it is selected, so look at its versions.
  local pyenv_root="${PYENV_ROOT:-$HOME/.pyenv}"
  if command -v pyenv >/dev/null 2>&1; then pyenv_root="$(pyenv root)"; fi
  local v
  for v in $(ls -d "$pyenv_root"/versions/3.13* 2>/dev/null | sort -rV); do
    candidates+=("$v/bin/python3.13")
  done
  candidates+=("$(command -v python3 2>/dev/null || true)")
  local c
  for c in "${candidates[@]}"; do
    if is_python313 "$c"; then echo "$c"; return 0; fi
  done
  cat >&2 <<'MSG'
error: CPython 3.13 was not found.
Install it (Debian/Ubuntu: apt-get install python3.13 python3.13-venv python3.13-dev;
pyenv: pyenv install 3.13) or point PYTHON=/path/to/python3.13 at one.
MSG
  return 1
}

# Installs Debian packages when that is possible: as root, with apt-get,
# unless DRAVIK_NO_INSTALL=1. The package lists are updated once per run.
can_apt() {
  [ "${DRAVIK_NO_INSTALL:-0}" != 1 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null
}
apt_install() {
  can_apt || return 1
  echo "-- installing $* with apt-get" >&2
  if [ "${DRAVIK_APT_UPDATED:-0}" != 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || return 1
    export DRAVIK_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# A C++ compiler for the modules: installs g++ where it can, else advises.
ensure_compiler() {
  command -v "${CXX:-c++}" >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 && return 0
  apt_install g++ && return 0
  echo "error: no C++ compiler found (Debian/Ubuntu: apt-get install g++; or set CXX)" >&2
  return 1
}

# Creates (once) the project's virtual environment and installs the tools.
ensure_venv() {
  local py
  py="$(find_python313)"
  if ! is_python313 "$VENV/bin/python"; then
    rm -rf "$VENV"
    "$py" -m venv "$VENV" || {
      echo "error: '$py -m venv' failed (Debian: apt-get install python3.13-venv)" >&2
      return 1
    }
  fi
  local stamp="$VENV/.requirements-installed"
  if [ ! -f "$stamp" ] || [ "$ROOT/requirements-dev.txt" -nt "$stamp" ]; then
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check -r "$ROOT/requirements-dev.txt"
    touch "$stamp"
  fi
}

# Builds and installs both modules into the virtual environment.
install_modules() {
  "$VENV/bin/python" -m pip install -q --disable-pip-version-check \
    --no-build-isolation "$ROOT"
}

# Configures BUILD_DIR with a configure preset of CMakePresets.json (the
# same configurations a newcomer gets from `cmake --preset NAME`), with the
# venv's CMake and Ninja, and its Python and pybind11 when VENV is elsewhere.
# Usage: configure_preset PRESET BUILD_DIR [extra cmake args...]
configure_preset() {
  local preset="$1" dir="$2"; shift 2
  PATH="$VENV/bin:$PATH" cmake --preset "$preset" -S "$ROOT" -B "$dir" \
    -DPython_EXECUTABLE="$VENV/bin/python" \
    -Dpybind11_DIR="$("$VENV/bin/python" -m pybind11 --cmakedir)" "$@" >/dev/null
}

# Usage: cmake_build BUILD_DIR [cmake --build args...]
cmake_build() {
  PATH="$VENV/bin:$PATH" cmake --build "$@"
}

# Configures (preset "tests": Release, C++ tests and benchmarks) and builds.
# Usage: build_cpp BUILD_DIR [extra cmake args...]
build_cpp() {
  local dir="$1"; shift
  configure_preset tests "$dir" "$@"
  cmake_build "$dir"
}
