/*
 * Checks that painting a list costs about the same with 100,000 rows as with 100.
 */
#include <cstdlib>

#include "bench/bench.h"
#include "core/platform/application.h"
#include "widgets/lists/lister.h"

MV_BENCH(list_paint) {
  if (InitApplication()) std::exit(1);
  Widget host;
  auto* list = host.Add<Lister>();
  host.Resize({300, 600});
  list->Resize({300, 600});
  host.SetVisible(true);
  const auto paintTime = [&](int rows) {
    list->SetItems(std::vector<std::string>(rows, "Tracker1234"), rows - 1);
    while (!list->painted) PumpMessages();
    return bench::Seconds([&] {
      for (int i = 0; i < 100; ++i) {
        // Without this, later rounds would have no pending paint to time.
        list->Invalidate();
        PaintPendingNow(list->window);
      }
    });
  };
  const double few = paintTime(100);
  // 100 paints in 0.05 s are 0.5 ms each, hence the factor 10.
  bench::Report("one paint of 100 rows", few * 10, "ms");
  bench::AtMost("painting 100,000 rows against 100", paintTime(100000) / few, 2);
}
