/*
 * Pins the engine's version text and build number to fixed values.
 */
#include <gtest/gtest.h>

#include "engine/lib/kdb_version.h"

TEST(EngineVersion, IsTheFileFormatVersion) {
  EXPECT_STREQ(kdb::kEngineVersionText, "4.47");
  EXPECT_EQ(kdb::kEngineBuild, 1);
}
