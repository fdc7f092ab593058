// Captures the error trace as each registration reports it, instead of printing it.
#pragma once

#include <string>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"

struct KyrTraceRecord {
  std::string func;
  int code;
  std::string file;
  std::string message;
  int number;
  int line = 0;
};

class KyrTraceCapture {
 public:
  KyrTraceCapture() {
    records().clear();
    kyr_err_reporter = &Report;
  }
  ~KyrTraceCapture() { kyr_err_reporter = err_default_reporter; }
  /// The records of every report so far, each report newest first.
  const std::vector<KyrTraceRecord>& all() const { return records(); }
  /// The code of the newest record of the last report, or 0.
  int last_code() const { return last().code; }
  const KyrTraceRecord& last() const {
    static const KyrTraceRecord none{"", 0, "", "", 0};
    return last_report().empty() ? none : last_report().front();
  }
  /// The records of the last report, newest first.
  static std::vector<KyrTraceRecord>& last_report() {
    static std::vector<KyrTraceRecord> r;
    return r;
  }
  void clear() {
    records().clear();
    last_report().clear();
  }

 private:
  static std::vector<KyrTraceRecord>& records() {
    static std::vector<KyrTraceRecord> r;
    return r;
  }
  static void Report() {
    last_report().clear();
    for (int n = 1; n <= kyr_err_get_error_count(); ++n) {
      const char *func = nullptr, *file = nullptr, *message = nullptr;
      int code = 0, line = 0, number = 0;
      if (kyr_err_get_error(n, &func, &code, &file, &line, &message, &number) == 0) {
        KyrTraceRecord r{func ? func : "", code, file ? file : "", message ? message : "", number, line};
        records().push_back(r);
        last_report().push_back(r);
      }
    }
  }
};
