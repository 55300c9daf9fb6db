/*
 * Walks run files one after another and writes their schema rows as each event is read. One writer
 * and one row object serve all files, so the output is a single table. A file that fails is
 * reported and sets the exit status, while the files after it are still read.
 */
#include "tools/event_table.h"

#include "schema/rows.h"
#include "tools/exit_status.h"
#include "tools/run_walk.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

using quarvel::schema::Row;
using quarvel::schema::RowContext;
using quarvel::schema::Table;

void writeRows(RecordWriter& writer, Table table, const quarvel::EventView& event,
               const RowContext& context, Row& row) {
  if (table == Table::Events) {
    quarvel::schema::eventRow(event, context, row);
    writer.write(row);
    return;
  }
  for (size_t index = 0; index < event.blockCount(); ++index) {
    quarvel::schema::stationRow(event, index, context, row);
    writer.write(row);
  }
}

}  // namespace

int writeEventTable(const std::vector<std::string>& files, RecordFormat format, Table table,
                    std::optional<int> onlyEvent) {
  if (!leapSecondsReadable()) return kExitFailure;
  RecordWriter writer(toolOut(), format, table);
  // Rows go out while files are still being read, so the writer gets the length of every path
  // before the first row.
  for (const std::string& path : files) writer.widen("file", static_cast<int>(path.size()));
  Row row;
  int status = kExitSuccess;
  int found = 0;
  for (const std::string& path : files) {
    RunWalk file(true);
    if (!file.open(path)) {
      reportError(path, file.error());
      status = kExitFailure;
      continue;
    }
    RowContext context{path, 0, true};
    if (onlyEvent) {
      if (file.findEvent(*onlyEvent)) {
        ++found;
        context.eventIndex = file.eventsRead() - 1;
        writeRows(writer, table, file.event(), context, row);
        continue;
      }
      // With many files the event is in some of them; only failures count.
      const bool missing = file.error().rfind("no event", 0) == 0;
      // A miss is told from a failure by how the error text starts, so this depends on RunWalk's
      // wording. If one of three files has the event, the other two stay silent and the status
      // remains success.
      if (files.size() == 1 || !missing) {
        reportError(path, file.error());
        status = kExitFailure;
      }
      continue;
    }
    while (file.next()) {
      context.eventIndex = file.eventsRead() - 1;
      writeRows(writer, table, file.event(), context, row);
    }
    // The loop ends both at the end of the file and on a failure; the error text tells them apart.
    if (!file.error().empty()) {
      reportError(path, file.error());
      status = kExitFailure;
    }
  }
  writer.finish();
  if (onlyEvent && found == 0 && files.size() > 1) {
    reportError(std::to_string(files.size()) + " files",
                "no event with identifier " + std::to_string(*onlyEvent));
    status = kExitFailure;
  }
  return status;
}

}  // namespace quarvel_tool
