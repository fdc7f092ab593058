#!/usr/bin/env python3
"""tools/check-layers over small planted trees: each rule of docs/architecture.md catches its breach."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parent / "check-layers"

# A tree that keeps every rule; each case below adds one file to it.
SOUND = {
    "src/core/base/text.h": "#pragma once\n",
    "src/engine/solve/solve.cpp": '#include "core/base/text.h"\n#include "kyrrel/image.h"\n',
    "libs/kyrrel/image.h": "#pragma once\n#include <vector>\n",
    "libs/tevra/planar.cpp": '#include "kyrrel/image.h"\n',
    "libs/tevra/opencl/queue.cpp": "#include <CL/cl.h>\n",
    "libs/neural/kit/entry.cpp": '#include "neural/backend/runtime.h"\n',
    "libs/neural/backend/runtime.h": "#pragma once\n",
    "libs/neural/backend/torch/runtime.cpp": "#include <torch/torch.h>\n",
    "programs/lumessa/main.cpp": '#include "programs/lumessa/speech/voice.h"\n#include "core/base/text.h"\n#include "tevra/x.h"\n',
    "programs/lumessa/speech/voice.h": "#include <espeak-ng/speak_lib.h>\n",
    "src/widgets/button.h": '#include "core/base/text.h"\n',
    "programs/effects/main.cpp": '#include "widgets/button.h"\n',
}


def check(extra):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**SOUND, **extra}.items():
            (Path(root) / path).parent.mkdir(parents=True, exist_ok=True)
            (Path(root) / path).write_text(text)
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return run.returncode, run.stderr


class CheckLayers(unittest.TestCase):
    def test_a_sound_tree_passes(self):
        self.assertEqual(check({}), (0, ""))

    def test_each_breach_fails(self):
        cases = [
            ("libs/kyrrel/features.cpp", '#include "core/base/text.h"\n', "libs/kyrrel/ may not use"),
            ("libs/tevra/track.cpp", '#include "programs/lumessa/speech/voice.h"\n', "libs/tevra/ may not use"),
            ("programs/framehost/main.cpp", '#include "engine/solve/solve.h"\n', "programs/framehost/ may not use"),
            ("programs/framehost/host.cpp", '#include "programs/effects/plugin.h"\n', "programs/framehost/ may not use"),
            ("src/engine/ml/model.cpp", '#include "programs/lumessa/speech/voice.h"\n', "src/engine/ml/ may not use"),
            ("src/core/base/solve_call.cpp", '#include "engine/solve/solve.h"\n', "src/core/base/ may not use"),
            ("libs/tevra/track.cpp", "#include <CL/cl.h>\n", "belongs in libs/tevra/opencl/"),
            ("libs/neural/kit/model.cpp", "#include <ATen/Tensor.h>\n", "belongs in libs/neural/backend/torch/"),
            ("libs/neural/backend/model.cpp", "#include <c10/core/Device.h>\n", "belongs in"),
            ("programs/lumessa/say.cpp", "#include <espeak-ng/speak_lib.h>\n", "belongs in programs/lumessa/speech/"),
            ("libs/kyrrel/view.h", "#include <QWidget>\n", "belongs in src/core/platform/qt/"),
            ("libs/kyrrel/loop.h", '#include "tevra/planar.h"\n', "circle"),
            ("libs/kyrrel/odd.h", '#include "unknown/thing.h"\n', "not written from"),
        ]
        for path, text, breach in cases:
            with self.subTest(path=path, text=text):
                code, message = check({path: text})
                self.assertNotEqual(code, 0)
                self.assertIn(breach, message)


def command_switch(count, nested=False, other=0):
    """A function whose switch has COUNT command-id cases (inside a switch of its own with NESTED) and OTHER others."""
    cases = "".join("    case IDM_ITEM_%d: return %d;\n" % (k, k) for k in range(count))
    cases += "".join("    case %d: return 0;\n" % k for k in range(other))
    inner = "  switch (id) {\n%s  }\n" % cases
    if nested:
        inner = "  switch (kind) {\n    case IDC_OTHER: {\n%s    }\n  }\n" % inner
    # A comment or a string that reads like a case is not one.
    return 'int Of(int id, int kind) {\n  // case IDM_NOTE: 1\n  const char* t = "case IDM_TEXT:";\n%s  return 0;\n}\n' % inner


class CommandSwitches(unittest.TestCase):
    def test_a_switch_over_more_than_twenty_command_ids_fails(self):
        code, message = check({"src/ui/view/menu.cpp": command_switch(21)})
        self.assertNotEqual(code, 0)
        self.assertIn("src/ui/view/menu.cpp:4: a switch over 21 command or control ids", message)
        # Also inside another switch, whose own case does not count for it.
        code, message = check({"src/ui/view/menu.cpp": command_switch(21, nested=True)})
        self.assertIn("menu.cpp:6: a switch over 21 command or control ids", message)
        self.assertNotIn("over 22", message)

    def test_twenty_command_ids_or_other_cases_pass(self):
        for text in (command_switch(20), command_switch(20, other=30), command_switch(20, nested=True)):
            with self.subTest(text=text):
                self.assertEqual(check({"src/ui/view/menu.cpp": text}), (0, ""))


if __name__ == "__main__":
    unittest.main()
