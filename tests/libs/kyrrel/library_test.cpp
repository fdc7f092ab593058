#include "kyrrel/library.h"

#include <gtest/gtest.h>

// The test program links the library alone, without any of src/: a call into src/ would not link.
TEST(KyrrelLibrary, LinksWithoutTheApplication) { EXPECT_EQ(kyrrel::LibraryName(), "kyrrel"); }
