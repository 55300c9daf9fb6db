// The run file header's fields under the names every surface gives them.
#ifndef QUARVEL_SCHEMA_FILE_HEADER_H
#define QUARVEL_SCHEMA_FILE_HEADER_H

#include <array>
#include <cstdint>

#include "format/kovo_format.h"

namespace quarvel::schema {

struct FileHeaderField {
  const char* name;
  int32_t value;
};

// run_id, run_mode, file_id and the first and last event's identifier and
// time, in that order; the header's own length and additional words are left
// to the surfaces that show them.
std::array<FileHeaderField, 7> fileHeaderFields(const kovo::kovo_file_header& header);

}  // namespace quarvel::schema

#endif  // QUARVEL_SCHEMA_FILE_HEADER_H
