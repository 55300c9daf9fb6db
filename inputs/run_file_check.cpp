/*
 * Turns a file's size or its header's length field into a refusal text, with an empty string
 * meaning the check passed.
 */
#include "inputs/run_file_check.h"

#include "format/kovo_format.h"

namespace quarvel::inputs {

std::string shortFileProblem(uint64_t size) {
  // Exactly 40 bytes passes, since the header just fits; 39 yields the message.
  if (size >= static_cast<uint64_t>(KOVO_FILE_HEADER_BYTES)) return "";
  return "not a run file: " + std::to_string(size) + " bytes, shorter than the " +
         std::to_string(KOVO_FILE_HEADER_BYTES) + "-byte file header";
}

std::string headerLengthProblem(int32_t headerLength) {
  if (headerLength == kRunFileHeaderLength) return "";
  return "not a run file: its file header gives a length of " + std::to_string(headerLength) +
         ", run files have " + std::to_string(kRunFileHeaderLength);
}

}  // namespace quarvel::inputs
