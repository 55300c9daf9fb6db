/*
 * Turns the column lists into a JSON Schema. valueSchema() describes one column, recordSchema()
 * gathers those of the records surface into an object, and jsonSchema() puts one such object at
 * the root or offers both as alternatives. Limits and null rules follow the column list; the
 * hardware names and the utc pattern are special cases keyed by column name.
 */
#include "schema/json_schema.h"

#include <nlohmann/json.hpp>

#include "format/hardware_types.h"

namespace quarvel::schema {

namespace {

using Json = nlohmann::ordered_json;

Json valueSchema(const Column& column) {
  Json schema;
  switch (column.type) {
    case Type::Bool:
      schema["type"] = "boolean";
      break;
    case Type::String:
      schema["type"] = "string";
      break;
    default:
      schema["type"] = "integer";
      schema["minimum"] = lowestValue(column.type);
      schema["maximum"] = highestValue(column.type);
  }
  if (column.name == "hardware") {
    Json names = Json::array();
    for (const quarvel::format::HardwareType& entry : quarvel::format::kHardwareTypes) {
      names.push_back(entry.name);
    }
    names.push_back(quarvel::format::kUnknownHardwareName);
    schema["enum"] = names;
  } else if (column.name == "utc") {
    schema["pattern"] = "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}Z$";
  }
  // Needs the type set by the switch: "integer" becomes ["integer", "null"].
  if (column.nullable()) schema["type"] = {schema["type"], "null"};
  std::string description = column.description;
  if (!column.unit.empty()) description += " [" + column.unit + "]";
  if (column.nullable()) description += "; null when " + column.nullWhen;
  schema["description"] = description;
  return schema;
}

Json recordSchema(Table table) {
  Json schema;
  schema["title"] = std::string("quarvel ") + tableName(table) + " record";
  schema["type"] = "object";
  Json properties = Json::object();
  Json required = Json::array();
  for (const Column* column : columns(table, kRecords)) {
    properties[column->name] = valueSchema(*column);
    // Nullable columns are required too: a missing value is written as null, not left out.
    required.push_back(column->name);
  }
  schema["properties"] = properties;
  schema["required"] = required;
  schema["additionalProperties"] = false;
  return schema;
}

}  // namespace

std::string jsonSchema(std::optional<Table> table) {
  Json schema;
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  if (table) {
    // Kept in a named object because items() only refers to it; on a temporary it would dangle
    // during the loop.
    Json record = recordSchema(*table);
    for (auto& [key, value] : record.items()) schema[key] = value;
  } else {
    schema["title"] = "quarvel record";
    schema["$defs"] = {{"event", recordSchema(Table::Events)},
                       {"station", recordSchema(Table::Stations)}};
    // A record can match only one alternative, since each table requires columns that the other
    // forbids through additionalProperties.
    schema["oneOf"] = {{{"$ref", "#/$defs/event"}}, {{"$ref", "#/$defs/station"}}};
  }
  return schema.dump(2) + "\n";
}

}  // namespace quarvel::schema
