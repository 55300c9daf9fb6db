// Every file the tool writes is complete or absent: it is written under a
// temporary name in the target's directory, flushed and synced, and renamed
// over the target only when complete. A failure, an interrupt or a kill
// leaves an existing target untouched.
//
// The temporary is named ".{target name}.quarvel-tmp-{pid}-{random}". One
// left behind by a killed run is removed by the next run that writes the same
// target, once the process named in it is gone.
#ifndef QUARVEL_TOOLS_OUTPUT_FILE_H
#define QUARVEL_TOOLS_OUTPUT_FILE_H

#include <string>
#include <vector>

namespace quarvel_tool {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary for `target`. False, with error() giving the
  // system's reason, when the target is a directory or its directory cannot
  // be written. A device or FIFO as target is written directly when
  // `streamsAllowed` (the output of trace, say a named pipe), else refused.
  bool open(const std::string& target, bool streamsAllowed = false);
  // Where the content goes until commit(): the target itself for a device.
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }
  // Syncs the temporary to the disk and renames it over the target. False,
  // with error() set and the temporary removed, when either fails.
  bool commit();
  // Removes the temporary; the target stays as it was.
  void discard();
  const std::string& error() const { return error_; }
  // `text` with the temporary's path replaced by the target's, for messages
  // of code that wrote to the temporary.
  std::string naming(std::string text) const;

 private:
  std::string target_;
  std::string resolvedTarget_;  // the file a symbolic link as target points to
  std::string temporary_;
  std::string error_;
  bool direct_ = false;  // the target is a device or FIFO, written in place
};

// True, after reporting it, when `output` names one of `inputs` (by its path,
// a symbolic link or another hard link): writing it would replace an input,
// a mistake of the command line.
bool refuseInputAsOutput(const std::string& output, const std::vector<std::string>& inputs);

// Whether `name` (without directory) is a temporary of OutputFile.
bool isOutputTemporaryName(const std::string& name);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_OUTPUT_FILE_H
