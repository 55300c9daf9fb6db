/*
 * Writes a header padded for alignment, then the samples row by row as one block assembled in
 * memory. The column count is taken from the first row, and no rows at all give the shape (0, 0).
 */
#include "tools/npy_file.h"

namespace quarvel_tool {

namespace {

constexpr size_t kAlignment = 64;
constexpr size_t kPreambleBytes = 10;  // magic (6), version (2), header length (2)

}  // namespace

std::string npyHeader(size_t rows, size_t columns) {
  std::string description = "{'descr': '<u2', 'fortran_order': False, 'shape': (" +
                            std::to_string(rows) + ", " + std::to_string(columns) + "), }";
  const size_t unpadded = kPreambleBytes + description.size() + 1;  // + the final newline
  // For 2 x 3 the description has 59 characters, so unpadded is 70 and 58 blanks bring the total
  // to 128. The outer modulo adds none when the size already fits.
  description.append((kAlignment - unpadded % kAlignment) % kAlignment, ' ');
  description += '\n';
  const size_t length = description.size();
  // The explicit length keeps the zero byte that ends the version.
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(length & 0xFF);
  header += static_cast<char>((length >> 8) & 0xFF);
  return header + description;
}

bool writeNpy(std::ostream& out, const std::vector<std::vector<uint16_t>>& rows) {
  const size_t columns = rows.empty() ? 0 : rows.front().size();
  out << npyHeader(rows.size(), columns);
  std::string data;
  data.reserve(rows.size() * columns * 2);
  for (const std::vector<uint16_t>& row : rows) {
    for (uint16_t sample : row) {
      // Low byte first, whatever the byte order of the host.
      data += static_cast<char>(sample & 0xFF);
      data += static_cast<char>(sample >> 8);
    }
  }
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace quarvel_tool
