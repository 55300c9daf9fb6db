/*
 * Pairs seven values of a run file header with literal names; the values are copied, so the result
 * stays usable after the header is gone.
 */
#include "schema/file_header.h"

namespace quarvel::schema {

std::array<FileHeaderField, 7> fileHeaderFields(const kovo::kovo_file_header& header) {
  return {{{"run_id", header.run_id},
           {"run_mode", header.run_mode},
           {"file_id", header.file_id},
           {"first_event_id", header.first_event_id},
           {"first_event_time", header.first_event_time},
           {"last_event_id", header.last_event_id},
           {"last_event_time", header.last_event_time}}};
}

}  // namespace quarvel::schema
