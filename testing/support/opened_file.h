// A test's own event file, written from events and opened with what the
// reading writes kept off the test's output.
#ifndef QUARVEL_TESTING_SUPPORT_OPENED_FILE_H
#define QUARVEL_TESTING_SUPPORT_OPENED_FILE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"

namespace testsupport {

// Writes `events` to the file at `path` (the first `cutAt` bytes only, when
// given), replacing it.
inline void writeEvents(const builder::TempPath& path, const std::vector<builder::Event>& events,
                        std::optional<size_t> cutAt = std::nullopt) {
  builder::EventFile file;
  for (const builder::Event& event : events) file.add(event);
  file.writeTo(path.path(), cutAt);
}

// Writes `events` to the file at `path` and opens it. Fails the test when the
// file cannot be opened or its first event cannot be read, with what the
// reading wrote to standard error.
inline void openWrittenFile(const builder::TempPath& path,
                            const std::vector<builder::Event>& events) {
  writeEvents(path, events);
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path.c_str())) << quiet.err();
  quiet.stop();
  ASSERT_TRUE(actEventRead) << quiet.err();
}

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_OPENED_FILE_H
