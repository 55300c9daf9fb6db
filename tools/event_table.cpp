#include "tools/event_table.h"

#include "tools/exit_status.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

int writeEventTable(const std::string& path, RecordFormat format,
                    const std::vector<Column>& columns, std::optional<int> onlyEvent,
                    const std::function<void(RecordWriter&)>& writeEvent) {
  RunFile file(true);
  if (!file.open(path)) {
    reportError(path, file.error());
    return kExitFailure;
  }
  RecordWriter writer(toolOut(), format, columns);
  if (onlyEvent) {
    if (!file.findEvent(*onlyEvent)) {
      reportError(path, file.error());
      return kExitFailure;
    }
    writeEvent(writer);
    writer.finish();
    return kExitSuccess;
  }
  while (file.next()) writeEvent(writer);
  writer.finish();
  if (!file.error().empty()) {
    reportError(path, file.error());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace quarvel_tool
