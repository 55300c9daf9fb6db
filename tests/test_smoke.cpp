/*
 * Builds a file of two equal events and walks it through the reader's global functions, from open
 * to close.
 */
#include <gtest/gtest.h>

#include "reader/quarvel.h"
#include "tests/builder/event_file_builder.h"
#include "tests/support/capture.h"

TEST(Smoke, WalksBuiltFile) {
  builder::TempPath path;
  builder::Event event;
  event.blocks.push_back(builder::Block{});
  builder::EventFile().add(event).add(event).writeTo(path.path());
  testsupport::CapturedOutput capture;
  ASSERT_TRUE(openKovoEventFile(path.c_str()));
  int count = 0;
  // A null pointer ends the walk.
  for (auto* e = getFirstKovoEvent(); e != nullptr; e = getNextKovoEvent()) ++count;
  closeKovoEventFile();
  capture.stop();
  EXPECT_EQ(count, 2);
}
