#pragma once

#include <functional>

/// Which way a toggle over a selection goes: 1 when most of the `count` items have the property, 0 when most lack it,
/// `fallback` for none. An exact tie alternates from one use to the next, answering 1 first, whoever asks.
int SelectionMajority(int count, int fallback, const std::function<bool(int position)>& has);
