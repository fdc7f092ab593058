// When the program was built, as the compiler gives it.
#pragma once

/// Month abbreviation, day padded with a space to two characters, year: "Dec  2 2026".
const char* BuildDateText();
/// "16:59:03".
const char* BuildTimeText();
/// The revision of the sources the build was configured from, "unknown" outside a checkout.
const char* SourceRevisionText();
