// quarvel completion and quarvel manpage (both hidden): the bash completion
// script and the man page, written from the tool's own subcommands and
// options so that they cannot fall behind. The build installs both.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

std::vector<const CLI::App*> visibleSubcommands(const CLI::App& app) {
  std::vector<const CLI::App*> commands;
  // The empty filter asks CLI11 for all registered subcommands; a call without an argument would
  // give only those found on the command line.
  for (const CLI::App* command : app.get_subcommands({})) {
    // An empty group is how CLI11 marks a hidden subcommand, and how the two commands at the end
    // of this file stay out of their own output.
    if (!command->get_group().empty()) commands.push_back(command);
  }
  return commands;
}

// The option names of `command`, without those of help when `withHelp` is
// false.
std::string longNames(const CLI::App& command, bool withHelp = true) {
  std::string names;
  for (const CLI::Option* option : command.get_options()) {
    if (!withHelp && option == command.get_help_ptr()) continue;
    // Each name is added with a space before it, so the long name format and the short name f give
    // " --format -f", and the return drops the first space.
    for (const std::string& name : option->get_lnames()) names += " --" + name;
    for (const std::string& name : option->get_snames()) names += " -" + name;
  }
  return names.empty() ? names : names.substr(1);
}

// The words an option takes, when its text lists them: "text|csv|json".
std::string choicesOf(const CLI::Option& option) {
  const std::string text = option.get_option_text();
  // Without a separator the text is a placeholder for a value, not a list of words.
  if (text.find_first_of("|,") == std::string::npos) return "";
  std::string words;
  for (char c : text) {
    if (c == '|' || c == ',') {
      words += ' ';
    } else if ((c >= 'a' && c <= 'z') || c == '_') {
      words += c;
    } else {
      // One character of another kind rejects the whole text: "text|csv" gives "text csv", but
      // "A,B" gives nothing, and the script then offers no words for that option.
      return "";
    }
  }
  return words;
}

// The script looks for the first visible subcommand before the cursor, picks the options that go
// with it, and then completes the current word. The word being typed is not itself taken for the
// subcommand, as the loop stops short of it.
std::string completionScript(const CLI::App& app) {
  std::ostringstream out;
  std::string names;
  for (const CLI::App* command : visibleSubcommands(app)) names += command->get_name() + " ";
  // Each name ends in a space, so the last character is dropped. "events schema " becomes
  // "events|schema", a pattern for the shell's case, while names stays the word list for compgen.
  std::string alternatives = names.substr(0, names.size() - 1);
  for (char& c : alternatives) c = c == ' ' ? '|' : c;
  out << "# bash completion of quarvel, written by `quarvel completion`.\n"
      << "_quarvel() {\n"
      << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      << "  local command=\"\" i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case \"${COMP_WORDS[i]}\" in\n"
      << "      " << alternatives << ") command=\"${COMP_WORDS[i]}\"; break;;\n"
      << "    esac\n"
      << "  done\n"
      << "  local options=\"" << longNames(app) << "\"\n"
      << "  case \"$command\" in\n";
  for (const CLI::App* command : visibleSubcommands(app)) {
    // The app's own options are offered after a subcommand too, without its help names, which
    // would otherwise stand beside the subcommand's own.
    out << "    " << command->get_name() << ") options=\"" << longNames(*command) << " "
        << longNames(app, false) << "\"\n";
    for (const CLI::Option* option : command->get_options()) {
      const std::string choices = choicesOf(*option);
      if (choices.empty()) continue;
      for (const std::string& name : option->get_lnames()) {
        // This test returns before the general rules at the script's end, which would offer file
        // names for the value. It is written for long names only.
        out << "      if [[ \"$prev\" == --" << name << " ]]; then\n"
            << "        COMPREPLY=($(compgen -W \"" << choices << "\" -- \"$cur\")); return\n"
            << "      fi\n";
      }
    }
    out << "      ;;\n";
  }
  // A word starting with a hyphen completes to options. Before any subcommand the subcommand names
  // are offered, except after --log-level, where the word is that option's value. Everything else
  // completes to file names.
  out << "  esac\n"
      << "  if [[ \"$cur\" == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "  elif [[ -z \"$command\" && \"$prev\" != --log-level ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"" << names.substr(0, names.size() - 1)
      << "\" -- \"$cur\"))\n"
      << "  else\n"
      << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "  fi\n"
      << "}\n"
      << "complete -o filenames -F _quarvel quarvel\n";
  return out.str();
}

// Text for troff: a leading dot or quote would be a request, backslashes
// and hyphens of options are escaped.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    // One pass over the input keeps the backslashes added here from being escaped again.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The zero-width \& keeps the first character from being read as a request, so ".kv" becomes
  // "\&.kv".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

void writeOptions(std::ostream& out, const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    // The second argument asks for all the names of the option, not just one. A hidden option
    // gives an empty name and is skipped.
    std::string name = option->get_name(false, true);
    if (name.empty()) continue;
    // The option's own text wins over CLI11's type name. A flag has type size 0, so without a text
    // it shows no value.
    const std::string value = option->get_option_text().empty() && option->get_type_size() != 0
                                  ? option->get_type_name()
                                  : option->get_option_text();
    out << ".TP\n.B " << roff(name) << (value.empty() ? "" : " \\fI" + roff(value) + "\\fR") << "\n"
        << roff(option->get_description()) << "\n";
  }
}

// The app's options come first, then a subsection for each visible subcommand with its description
// and options, all through the same writeOptions.
std::string manPage(const CLI::App& app) {
  std::ostringstream out;
  out << ".TH QUARVEL 1 \"\" \"quarvel " << getQuarvelVersionString() << "\" \"User Commands\"\n"
      << ".SH NAME\nquarvel \\- " << roff(app.get_description()) << "\n"
      << ".SH SYNOPSIS\n.B quarvel\n[\\fIOPTIONS\\fR] \\fISUBCOMMAND\\fR ...\n"
      << ".SH DESCRIPTION\nResults go to standard output, errors to standard error as one line. "
      << "Exit status: 0 success, 1 findings or a failure, 2 a wrong command line.\n"
      << ".SH OPTIONS\n";
  writeOptions(out, app);
  out << ".SH SUBCOMMANDS\n";
  for (const CLI::App* command : visibleSubcommands(app)) {
    out << ".SS " << command->get_name() << "\n" << roff(command->get_description()) << "\n";
    writeOptions(out, *command);
  }
  out << ".SH SEE ALSO\n\\fBquarvel schema\\fR prints the columns of every table.\n";
  return out.str();
}

}  // namespace

Command addCompletionCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("completion", "Prints the bash completion script.");
  command->group("");
  // The script is built when the command runs, not here, so subcommands registered later are
  // included. The app is held by reference and must outlive the returned command.
  return {command, [&app] {
            toolOut() << completionScript(app) << std::flush;
            return kExitSuccess;
          }};
}

Command addManPageCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("manpage", "Prints the man page.");
  command->group("");
  return {command, [&app] {
            toolOut() << manPage(app) << std::flush;
            return kExitSuccess;
          }};
}

}  // namespace quarvel_tool
