// Writes the ground rules XML from the seed table: make-ground-rules OUTPUT.
#include <cstdio>

#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_xml.h"
#include "programs/lumessa/seed/seed_grammar.h"

// Builds a world in memory, seeds it, then saves it; exit status 2 means wrong usage, 1 a failed
// write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  lumessa::RCLWorld world(lumessa::WorldFolders{".", "."});
  // Counts only rules the rule base accepted, so it can fall below the table's length.
  const int count = lumessa::AddSeedRules(world);
  if (!lumessa::WriteRulesXml(world, argv[1])) {
    std::fprintf(stderr, "can't write %s\n", argv[1]);
    return 1;
  }
  std::printf("%d ground rules\n", count);
  return 0;
}
