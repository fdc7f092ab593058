#!/usr/bin/env python3
"""prepare-user-folder fills a new or empty folder, and refuses any other.

usage: prepare_user_folder_test.py PREPARE_USER_FOLDER PROGRAM
"""

import json
import os
import subprocess
import sys
import tempfile


def run(*arguments, **options):
    return subprocess.run(list(arguments), capture_output=True, text=True, timeout=120, **options)


def main():
    prepare, program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        taken = os.path.join(folder, "taken")
        os.makedirs(taken)
        open(os.path.join(taken, "keep.txt"), "w").write("mine")
        a_file = os.path.join(folder, "file")
        open(a_file, "w").write("x")
        for refused in (taken, a_file):
            result = run(prepare, refused)
            assert result.returncode != 0, refused
        assert os.listdir(taken) == ["keep.txt"], "a refused folder was changed"

        for fresh in (os.path.join(folder, "new/user"), os.path.join(folder, "empty")):
            if fresh.endswith("empty"):
                os.makedirs(fresh)
            result = run(prepare, fresh)
            assert result.returncode == 0, result.stderr
            assert os.path.getsize(os.path.join(fresh, "user_presets.json")) > 0

        # The permission lives in the prepared folder only.
        presets = open(os.path.join(folder, "empty", "user_presets.json")).read()
        assert "Accept Remote Connections" in presets, "the permission was not stored"
        # --admit-ais lets AI clients connect too, and grants nothing else; alone it names no folder.
        assert run(prepare, "--admit-ais").returncode != 0
        admitting = os.path.join(folder, "ais")
        result = run(prepare, "--admit-ais", admitting)
        assert result.returncode == 0, result.stderr
        presets = json.load(open(os.path.join(admitting, "user_presets.json")))
        secure = {}

        def walk(node):
            if isinstance(node, dict):
                for key, value in node.items():
                    if isinstance(value, dict) and "value" in value:
                        secure[key] = value["value"]
                    walk(value)
            elif isinstance(node, list):
                for item in node:
                    walk(item)

        walk(presets)
        assert secure["Accept Remote Connections"] == 2, secure["Accept Remote Connections"]
        assert secure["Can AIs start Python scripts?"] == 0 and secure["Can AIs write text?"] == 0
        result = run(program, "--version")
        assert result.returncode == 0 and result.stdout.startswith("Moravelle 2027 aka 2612 (2026.12.6805), compiled ")
    print("prepare-user-folder passed")


if __name__ == "__main__":
    main()
