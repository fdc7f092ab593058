/*
 * Times Tessel scripts against python3 scripts that do the same work.
 */
#include "bench/bench.h"
#include "core/os/process.h"
#include "support/script/run_tessel.h"

namespace {

void AgainstPython(const char* what, const std::string& tessel, const std::string& python) {
  const double ours = bench::Seconds([&] {
    TslInterp interp(nullptr);
    RunTessel(interp, tessel);
  });
  const double startUp = bench::Seconds([] { RunProgram({"python3", "-c", "pass"}); });
  // Tessel runs inside this process, so Python's start-up, timed with an empty script, is taken
  // off. If Tessel takes 1.2 s, Python 0.75 s and its start-up 0.05 s, the ratio is 1.2 / 0.7,
  // about 1.71.
  bench::AtMost(what, ours / (bench::Seconds([&] { RunProgram({"python3", "-c", python}); }) - startUp), 2);
}

}  // namespace

MV_BENCH(tessel_loops) {
  AgainstPython("numeric loop, time against python3",
                "s = 0 for (i = 0; i < 5000000; i += 1) s += i * 0.5 - s / 3 end s",
                "s = 0\nfor i in range(5000000): s += i * 0.5 - s / 3\nprint(s)");
  AgainstPython("formatted output, time against python3",
                R"(for (i = 0; i < 1000000; i += 1) printf("%d %.6f %g\n", i, i / 7, i * 0.3) end)",
                "import io\nout = io.StringIO()\n"
                "for i in range(1000000): out.write('%d %.6f %g\\n' % (i, i / 7, i * 0.3))");
}
