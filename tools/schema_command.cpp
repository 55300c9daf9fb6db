// quarvel schema: the columns of the events and stations tables, or the JSON
// Schema of their JSON Lines records.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "schema/columns.h"
#include "schema/json_schema.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

using quarvel::schema::Column;
using quarvel::schema::Table;

enum class SchemaFormat { Text, Markdown, Json };

// CLI11 fills this while it parses the command line and runSchema reads it afterwards. An empty
// table means both tables, and jsonSchema takes precedence over format.
struct SchemaOptions {
  std::optional<Table> table;
  SchemaFormat format = SchemaFormat::Text;
  bool jsonSchema = false;
};

// The order of the tests matters: a column outside the arrays is "tool" whether or not the records
// hold it, so "all" is left for a column found in both. writeText compares against that word, so
// the two must change together.
std::string where(const Column& column) {
  if (!column.in(quarvel::schema::kArrays)) return "tool";
  if (!column.in(quarvel::schema::kRecords)) return "Python, HDF5";
  return "all";
}

// Text that already fills the width still gets one space, so that it cannot run into the next
// column. At width 7, "ab" gains five spaces, while a word of seven letters gains one and shifts
// the rest of its row.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void writeText(std::ostream& out, Table table) {
  out << quarvel::schema::tableName(table) << " (one row per "
      << (table == Table::Events ? "event" : "station block") << ")\n";
  for (const Column& column : quarvel::schema::columns(table)) {
    out << "  " << padded(column.name, 27) << padded(quarvel::schema::typeName(column.type), 7)
        << padded(column.unit.empty() ? "-" : column.unit, 11) << column.description;
    if (column.nullable()) out << "; null when " << column.nullWhen;
    if (where(column) != "all") out << " (" << where(column) << " only)";
    out << '\n';
  }
}

// The heading, the separator row and each column's row must keep the same six cells. An empty unit
// or null condition leaves its cell blank, where the text format puts a dash for the unit.
void writeMarkdown(std::ostream& out, Table table) {
  out << "| " << quarvel::schema::tableName(table)
      << " column | type | unit | null when | in | description |\n";
  out << "|---|---|---|---|---|---|\n";
  for (const Column& column : quarvel::schema::columns(table)) {
    out << "| `" << column.name << "` | " << quarvel::schema::typeName(column.type) << " | "
        << column.unit << " | " << column.nullWhen << " | " << where(column) << " | "
        << column.description << " |\n";
  }
}

void writeJson(std::ostream& out, Table table) {
  for (const Column& column : quarvel::schema::columns(table)) {
    Record record;
    // Each record names its table, since the rows of both tables can follow one another in a
    // single stream.
    record["table"] = quarvel::schema::tableName(table);
    record["name"] = column.name;
    record["type"] = quarvel::schema::typeName(column.type);
    // Both branches are made a Record so that the conditional has one type and a missing unit
    // comes out as JSON null, not as an empty string.
    record["unit"] = column.unit.empty() ? Record(nullptr) : Record(column.unit);
    record["null_when"] = column.nullable() ? Record(column.nullWhen) : Record(nullptr);
    record["in"] = where(column);
    record["description"] = column.description;
    out << jsonLine(record) << '\n';
  }
}

int runSchema(const SchemaOptions& options) {
  std::ostream& out = toolOut();
  // The schema is chosen before the format is looked at, so --format has no effect here. The table
  // is passed on even when empty.
  if (options.jsonSchema) {
    out << quarvel::schema::jsonSchema(options.table);
    out.flush();
    return kExitSuccess;
  }
  bool first = true;
  for (Table table : {Table::Events, Table::Stations}) {
    if (options.table && *options.table != table) continue;
    // The blank line goes between tables only: first is cleared once a table has been chosen, so
    // --table stations starts without one. JSON Lines output gets none, as each of its lines is a
    // record.
    if (!first && options.format != SchemaFormat::Json) out << '\n';
    first = false;
    switch (options.format) {
      case SchemaFormat::Text:
        writeText(out, table);
        break;
      case SchemaFormat::Markdown:
        writeMarkdown(out, table);
        break;
      case SchemaFormat::Json:
        writeJson(out, table);
        break;
    }
  }
  out.flush();
  return kExitSuccess;
}

}  // namespace

Command addSchemaCommand(CLI::App& app) {
  // The options outlive this function because CLI11 keeps references to the fields and writes them
  // at parsing. The returned lambda shares ownership, so the caller must keep it until the command
  // line has been parsed.
  auto options = std::make_shared<SchemaOptions>();
  CLI::App* command = app.add_subcommand(
      "schema",
      "The columns of the events and stations tables that every output shares: name, type, "
      "unit, when a value is null, and what it means; or the JSON Schema of the JSON Lines "
      "records.");
  const std::map<std::string, Table> tables = {{"events", Table::Events},
                                               {"stations", Table::Stations}};
  command->add_option("--table", options->table, "only this table")
      ->transform(namedChoice(tables, "events|stations"))
      ->option_text("events|stations");
  const std::map<std::string, SchemaFormat> formats = {{"text", SchemaFormat::Text},
                                                       {"markdown", SchemaFormat::Markdown},
                                                       {"json", SchemaFormat::Json}};
  command->add_option("--format", options->format, "text (the default), markdown or json")
      ->transform(namedChoice(formats, "text|markdown|json"))
      ->option_text("text|markdown|json");
  command->add_flag("--json-schema", options->jsonSchema,
                    "the JSON Schema of the records of quarvel events and stations --format "
                    "json instead");
  return {command, [options] { return runSchema(*options); }};
}

}  // namespace quarvel_tool
