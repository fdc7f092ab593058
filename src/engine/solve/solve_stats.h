// How each finished solve was set up and how it came out, as records for the program's usage analytics: one
// "SolveLens" record for each lens and one "SolveObj" record for each object that it carries. The engine only builds
// the records; the program installs the writer that files them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Phase;
struct CrankModel;

/// Keys and value texts, in the order written.
using SolveStatsProperties = std::vector<std::pair<std::string, std::string>>;
struct SolveStatsRecord {
  std::string name;  ///< "SolveLens" or "SolveObj"
  SolveStatsProperties properties;
};
using SolveStatsWriter = std::function<void(std::string_view name, const SolveStatsProperties& properties)>;

/// Installs the writer of every later solve's records; an empty one drops them. Not thread-safe: call it at start-up.
void SetSolveStatsWriter(SolveStatsWriter writer);

/// The records of a finished solve, numbered `solveId`; the phase answers each object's error and direction hint.
std::vector<SolveStatsRecord> DescribeSolve(const CrankModel& model, Phase& phase, int solveId);

/// Counts the solve (the first of a run of the program is 1) and hands its records to the installed writer.
void RecordSolveStats(const CrankModel& model, Phase& phase);
/// The solves recorded so far in this run of the program.
int RecordedSolveCount();
