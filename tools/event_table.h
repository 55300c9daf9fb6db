// A table of schema rows over the events of run files, as the events and
// stations subcommands write it.
#ifndef QUARVEL_TOOLS_EVENT_TABLE_H
#define QUARVEL_TOOLS_EVENT_TABLE_H

#include <optional>
#include <string>
#include <vector>

#include "schema/columns.h"
#include "tools/record_output.h"

namespace quarvel_tool {

// Writes the rows of `table` (one per event, or one per station block) of
// every file in `files`, in that order, to the tool's output in `format`.
// With `onlyEvent`, only the first event of each file with that identifier;
// it is an error when no file has one. Errors of a file are reported and
// the next file is read; returns the exit status.
int writeEventTable(const std::vector<std::string>& files, RecordFormat format,
                    quarvel::schema::Table table, std::optional<int> onlyEvent);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EVENT_TABLE_H
