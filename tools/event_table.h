// A table of records over the events of one run file, as the events and
// stations subcommands write it.
#ifndef QUARVEL_TOOLS_EVENT_TABLE_H
#define QUARVEL_TOOLS_EVENT_TABLE_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/record_output.h"

namespace quarvel_tool {

// Opens the run file `path` and writes a table of `columns` in `format` to
// the tool's output: `writeEvent` writes the records of the current event,
// for every event of the file, or only for the first one whose identifier is
// `onlyEvent` when given. Errors of the file are reported; returns the exit
// status.
int writeEventTable(const std::string& path, RecordFormat format,
                    const std::vector<Column>& columns, std::optional<int> onlyEvent,
                    const std::function<void(RecordWriter&)>& writeEvent);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EVENT_TABLE_H
