#!/usr/bin/env python3
"""tools/check_id_ranges.py over small planted trees, and over the checkout itself."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parent / "check_id_ranges.py"
IDS = "src/core/platform/ids/"
PREFS = "src/core/prefs/ids/"

SOUND = {
    IDS + "camera_control_ids.h": "// Area 2: new ids take 12600 to 12899.\ninline constexpr int IDC_OLD = 1027;\n"
                                  "inline constexpr int IDC_NEW = 12600;\n",
    IDS + "roto_control_ids.h": "// Area 13: new ids take\n// 15900 to 16199.\n",
    IDS + "roto_command_ids.h": "// Area 13: new ids take 44600 to 44799.\ninline constexpr int IDM_ROTO_OLD = 51090;\n",
    PREFS + "roto_pref_ids.h": "// New preferences of this area take 1600 to 1649.\ninline constexpr PrefId rotoA{1600};\n",
    "src/core/prefs/pref_id.h": "inline constexpr int kPrefCount = 1800;\n",
}


def check(changes):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**SOUND, **changes}.items():
            (Path(root) / path).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / path).write_text(text)
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return run.returncode, run.stderr


class CheckIdRanges(unittest.TestCase):
    def test_the_checkout_and_a_sound_tree_pass(self):
        self.assertEqual(subprocess.run([sys.executable, CHECKER]).returncode, 0)
        self.assertEqual(check({}), (0, ""))

    def test_each_fault_fails(self):
        cases = [
            ({IDS + "roto_control_ids.h": "// Area 13: new ids take 15900 to 16199.\n"
                                          "inline constexpr int IDC_ROTO_X = 12601;\n"}, "outside the area's range"),
            ({IDS + "roto_control_ids.h": "// Area 13: new ids take 12800 to 13099.\n"}, "overlap"),
            ({PREFS + "roto_pref_ids.h": "// New preferences of this area take 1600 to 1649.\n"
                                         "inline constexpr PrefId rotoA{650};\n"}, "outside the area's range"),
            ({"src/core/prefs/pref_id.h": "inline constexpr int kPrefCount = 1640;\n"}, "kPrefCount"),
            ({IDS + "mesh_command_ids.h": "inline constexpr int IDM_MESH = 40000;\n"}, "states no range"),
        ]
        for changes, fault in cases:
            with self.subTest(fault=fault, changes=changes):
                code, message = check(changes)
                self.assertNotEqual(code, 0)
                self.assertIn(fault, message)


if __name__ == "__main__":
    unittest.main()
