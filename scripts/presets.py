"""Reads CMakePresets.json for scripts/lib.sh, so that the build folders and
the virtual environment the builds use are written there alone.

  presets.py build-dir PRESET   the binaryDir of configure preset PRESET
  presets.py venv               the virtual environment of the presets' Python

Fields are looked up as CMake does: the preset's own, else its parents' in
the order `inherits` lists them. Only the macros the file uses are expanded;
any other one is an error, not a path with a literal "${...}" in it.
"""
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def configure_presets():
    with open(os.path.join(ROOT, "CMakePresets.json"), encoding="utf-8") as f:
        return {p["name"]: p for p in json.load(f)["configurePresets"]}


def lookup(presets, name, *path):
    value = presets[name]
    for key in path:
        value = value.get(key) if isinstance(value, dict) else None
    if value is not None:
        return value
    parents = presets[name].get("inherits", [])
    for parent in [parents] if isinstance(parents, str) else parents:
        value = lookup(presets, parent, *path)
        if value is not None:
            return value
    return None


def expand(text, preset):
    text = text.replace("${sourceDir}", ROOT).replace("${presetName}", preset)
    if re.search(r"\$\w*\{", text):
        sys.exit(f"presets.py: cannot expand {text!r}")
    return text


def main(argv):
    presets = configure_presets()
    if argv[:1] == ["build-dir"] and len(argv) == 2 and argv[1] in presets:
        value, preset = lookup(presets, argv[1], "binaryDir"), argv[1]
    elif argv == ["venv"]:
        # The hidden base preset that the others inherit names the Python.
        preset = "venv"
        python = lookup(presets, preset, "cacheVariables", "Python_EXECUTABLE")
        value = python and os.path.dirname(os.path.dirname(python))  # <venv>/bin/python
    else:
        sys.exit("usage: presets.py build-dir PRESET | venv")
    if not value:
        sys.exit(f"presets.py: CMakePresets.json gives no value for {' '.join(argv)}")
    print(expand(value, preset))


if __name__ == "__main__":
    main(sys.argv[1:])
