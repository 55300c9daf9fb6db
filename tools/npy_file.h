// Arrays of 16-bit samples as NumPy .npy files (format version 1.0): a
// C-ordered little-endian uint16 array of rows x columns.
#ifndef QUARVEL_TOOLS_NPY_FILE_H
#define QUARVEL_TOOLS_NPY_FILE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace quarvel_tool {

// The header of such an array: magic, version, header length and the
// description, padded with blanks and a newline to a multiple of 64 bytes.
std::string npyHeader(size_t rows, size_t columns);

// Writes `rows` (all of the same length) as one array; false when the stream
// fails.
bool writeNpy(std::ostream& out, const std::vector<std::vector<uint16_t>>& rows);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_NPY_FILE_H
