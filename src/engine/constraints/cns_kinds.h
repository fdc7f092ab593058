// The traces of the kinds, by family; each answers null for a kind of another family.
#pragma once

#include <memory>
#include <string_view>

#include "engine/constraints/cns_trace.h"

std::unique_ptr<CnsTrace> MakeLineKindTrace(const CnsTraceSetup& setup);
std::unique_ptr<CnsTrace> MakeShapeKindTrace(const CnsTraceSetup& setup);
std::unique_ptr<CnsTrace> MakeChildKindTrace(const CnsTraceSetup& setup);
