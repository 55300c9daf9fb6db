// What tells a run file from any other file before its events are read: at
// least the 40-byte file header, and a header that gives the length every
// run file has. The tool, the Python package and its run-object tables refuse
// what these refuse, with the same words.
#ifndef QUARVEL_INPUTS_RUN_FILE_CHECK_H
#define QUARVEL_INPUTS_RUN_FILE_CHECK_H

#include <cstdint>
#include <string>

namespace quarvel::inputs {

// The header length of every run file: the bytes of the 40-byte file header
// after its length field.
constexpr int kRunFileHeaderLength = 36;

// "not a run file: 12 bytes, shorter than the 40-byte file header" for a
// file of `size` bytes that cannot hold the header; empty otherwise.
std::string shortFileProblem(uint64_t size);
// "not a run file: its file header gives a length of 1953067881, run files
// have 36" for a header whose length field is not the run files'; empty
// otherwise.
std::string headerLengthProblem(int32_t headerLength);

}  // namespace quarvel::inputs

#endif  // QUARVEL_INPUTS_RUN_FILE_CHECK_H
