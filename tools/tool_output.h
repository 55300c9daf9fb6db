// Where the tool writes. Standard output carries the tool's results, standard
// error its own error lines. The library writes its log streams into the
// buffer of std::cout and its errors into std::cerr; the tool takes both
// original buffers for itself and keeps the library's text off, or sends it
// to standard error when a log level is asked for, so that it never mixes
// with the results on standard output.
#ifndef QUARVEL_TOOLS_TOOL_OUTPUT_H
#define QUARVEL_TOOLS_TOOL_OUTPUT_H

#include <ostream>
#include <string>

namespace quarvel_tool {

// Takes over std::cout and std::cerr for the tool and mutes the library.
// Called once, before anything is written.
void takeOverStandardStreams();
// Gives std::cout and std::cerr their buffers back.
void restoreStandardStreams();

// Shows the library's diagnostics up to log level `level` (0 to 3) on
// standard error.
void showLibraryDiagnostics(int level);
// Whether the library's diagnostics are shown.
bool libraryDiagnosticsShown();
// Where the library's diagnostics go: standard error when shown, else nowhere.
std::ostream& libraryDiagnostics();

// The tool's result stream (standard output) and error stream.
std::ostream& toolOut();
std::ostream& toolErr();

// Whether a write to standard output has failed; a walk that writes results
// may stop then, since nothing more reaches the reader.
bool standardOutputFailed();
// Flushes and closes standard output; `status` when every write succeeded,
// else 1 after the line "quarvel: standard output: {reason}" (none for a
// reader that closed the pipe).
int finishStandardOutput(int status);

// Whether `path` is "-" or names the file, pipe or device standard output
// goes to (/dev/stdout, say): results for it are written to toolOut(), and
// not by opening the path anew, which would replace a file or mix them with
// the tool's own lines.
bool namesStandardOutput(const std::string& path);

// Writes the one-line error "quarvel: {subject}: {what}" to the error stream.
void reportError(const std::string& subject, const std::string& what);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_TOOL_OUTPUT_H
