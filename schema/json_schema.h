// The JSON Schema of the JSON Lines records the tool writes: one object per
// event or per station block, with the columns of the records surface.
#ifndef QUARVEL_SCHEMA_JSON_SCHEMA_H
#define QUARVEL_SCHEMA_JSON_SCHEMA_H

#include <optional>
#include <string>

#include "schema/columns.h"

namespace quarvel::schema {

// A JSON Schema (draft 2020-12) of the records of `table`, or, without a
// table, of a record of either table. Written as indented JSON text.
std::string jsonSchema(std::optional<Table> table);

}  // namespace quarvel::schema

#endif  // QUARVEL_SCHEMA_JSON_SCHEMA_H
