#pragma once

#include "script/lang/value.h"

/// A blob, the script's growable byte buffer, with a copy of these bytes. Null, after a report, when memory runs out.
TslPtr NewBlobThing(TslInterp& interp, std::string_view bytes, int line = 0);

/// The bytes of a blob, valid until it changes; nothing for any other value.
std::optional<std::string_view> BlobBytes(const TslPtr& value);
