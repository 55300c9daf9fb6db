#include "tools/event_table.h"

#include "reader/quarvel.h"
#include "schema/rows.h"
#include "tools/exit_status.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

using quarvel::schema::Row;
using quarvel::schema::RowContext;
using quarvel::schema::Table;

void writeRows(RecordWriter& writer, Table table, const RowContext& context, Row& row) {
  if (table == Table::Events) {
    quarvel::schema::readEventRow(context, row);
    writer.write(row);
    return;
  }
  int index = 0;
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    quarvel::schema::readStationRow(context, index++, row);
    writer.write(row);
  }
}

}  // namespace

int writeEventTable(const std::vector<std::string>& files, RecordFormat format, Table table,
                    std::optional<int> onlyEvent) {
  RecordWriter writer(toolOut(), format, table);
  for (const std::string& path : files) writer.widen("file", static_cast<int>(path.size()));
  Row row;
  int status = kExitSuccess;
  int found = 0;
  for (const std::string& path : files) {
    RunFile file(true);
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
        writeRows(writer, table, context, row);
        continue;
      }
      // With many files the event is in some of them; only failures count.
      const bool missing = file.error().rfind("no event", 0) == 0;
      if (files.size() == 1 || !missing) {
        reportError(path, file.error());
        status = kExitFailure;
      }
      continue;
    }
    while (file.next()) {
      context.eventIndex = file.eventsRead() - 1;
      writeRows(writer, table, context, row);
    }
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
