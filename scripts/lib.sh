# Shared by the scripts: find CPython 3.13, make the virtual environment,
# build. Source it; it defines functions and sets ROOT, and ensure_venv sets
# VENV. Where things are is written once: the build folders and the virtual
# environment in CMakePresets.json (read by scripts/presets.py; VENV=DIR
# picks another environment), the package's build, test and demo
# requirements in pyproject.toml, the development tools in
# requirements-dev.txt.
ROOT="${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
VENV="${VENV:-}"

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

# Prints the requirements pyproject.toml declares: the build system's and
# those of the extras named (one a line).
pyproject_requirements() {
  "$VENV/bin/python" - "$ROOT/pyproject.toml" "$@" <<'PY'
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    project = tomllib.load(f)
extras = project["project"]["optional-dependencies"]
print("\n".join(project["build-system"]["requires"] + [r for e in sys.argv[2:] for r in extras[e]]))
PY
}

# Creates (once) the project's virtual environment and installs into it the
# development tools and what building and testing the package needs.
ensure_venv() {
  local py
  py="$(find_python313)" || return 1
  PRESETS_VENV="$("$py" "$ROOT/scripts/presets.py" venv)" || return 1
  VENV="${VENV:-$PRESETS_VENV}"
  if ! is_python313 "$VENV/bin/python"; then
    rm -rf "$VENV"
    "$py" -m venv "$VENV" || {
      echo "error: '$py -m venv' failed (Debian: apt-get install python3.13-venv)" >&2
      return 1
    }
  fi
  local stamp="$VENV/.requirements-installed"
  if [ ! -f "$stamp" ] || [ "$ROOT/requirements-dev.txt" -nt "$stamp" ] || [ "$ROOT/pyproject.toml" -nt "$stamp" ]; then
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip || return 1
    local package_requirements
    mapfile -t package_requirements < <(pyproject_requirements test demo)
    [ "${#package_requirements[@]}" -gt 0 ] || return 1
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check \
      -r "$ROOT/requirements-dev.txt" "${package_requirements[@]}" || return 1
    touch "$stamp"
  fi
}

# Builds and installs both modules into the virtual environment.
install_modules() {
  "$VENV/bin/python" -m pip install -q --disable-pip-version-check \
    --no-build-isolation "$ROOT"
}

# Prints the build folder of a configure preset.
preset_build_dir() {
  "$VENV/bin/python" "$ROOT/scripts/presets.py" build-dir "$1"
}

# Configures BUILD_DIR with a configure preset of CMakePresets.json (the
# same configurations a newcomer gets from `cmake --preset NAME`), with the
# venv's CMake and Ninja, and its Python when VENV is not the presets' own.
# CMakeLists.txt asks that Python for pybind11.
# Usage: configure_preset PRESET BUILD_DIR [extra cmake args...]
configure_preset() {
  local preset="$1" dir="$2"; shift 2
  local python=()
  [ "$VENV" = "$PRESETS_VENV" ] || python=(-DPython_EXECUTABLE="$VENV/bin/python" -Upybind11_DIR)
  PATH="$VENV/bin:$PATH" cmake --preset "$preset" -S "$ROOT" -B "$dir" "${python[@]}" "$@" >/dev/null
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
