// Writes DAQ event files byte by byte from the format description, for tests
// and samples. It shares no code with the library, so that a misreading of
// the format cannot pass both. Every multi-byte field is little-endian.
#ifndef QUARVEL_TESTING_BUILDER_EVENT_FILE_BUILDER_H
#define QUARVEL_TESTING_BUILDER_EVENT_FILE_BUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace builder {

using Bytes = std::vector<uint8_t>;

// Hardware types of a station block.
enum HardwareType : uint8_t { kUnknown0 = 0, kDutch = 1, kFrench = 2, kGerman = 3, kOspa = 7 };

// The 40-byte file header.
struct FileHeader {
  int32_t length = 36;
  int32_t run_id = 1;
  int32_t run_mode = 1;
  int32_t file_id = 1;
  int32_t first_event_id = 0;
  int32_t first_event_time = 0;
  int32_t last_event_id = 0;
  int32_t last_event_time = 0;
  int32_t additional_info[2] = {0, 1};
};

// One station block. Unless overridden, `length` and `header_length` are
// computed so that the block is well formed, and the version word is written
// exactly when the hardware type and header_length call for it.
struct Block {
  uint16_t event_nr = 0;
  uint8_t lsid = 1;
  uint8_t hwType = kGerman;
  uint8_t hwVersion = 0;
  uint32_t gpsSeconds = 0;
  uint32_t gpsNanoseconds = 0;
  uint16_t trigger_flag = 0;
  uint16_t trigger_pos = 0;
  uint16_t sampling_freq = 0;
  uint16_t channel_mask = 0;
  uint16_t ADC_resolution = 12;
  uint16_t tracelength = 0;
  uint16_t version = 0;        // written only when the block carries the word
  std::vector<uint16_t> info;  // info words
  Bytes adc;                   // raw ADC bytes, written as they are

  std::optional<uint16_t> length;        // override of the block length (words)
  std::optional<uint16_t> headerLength;  // override of header_length
  std::optional<bool> writeVersion;      // override of whether the version word is written
  std::optional<uint16_t> specialDummy;  // the extra word of the special German block

  uint16_t lsIdWord() const;
  // Whether the file carries the version word for this block (rule or override).
  bool hasVersionWord() const;
  uint16_t effectiveHeaderLength() const;
  uint16_t effectiveLength() const;
};

// The special German block: HWTYPE 3, LSID 22, HWVERSION 1, length 16;
// 14 fixed words, the version word and one dummy word.
Block specialGermanBlock(uint16_t version = 5, uint16_t dummy = 0xBEEF);

// One event: the 44-byte header and its blocks.
struct Event {
  int32_t run_id = 1;
  int32_t event_id = 1;
  int32_t run_ev_id = 1;
  int32_t first_ls_id = 0;
  int32_t seconds = 0;
  int32_t nanoseconds = 0;
  uint16_t event_type = 0;
  uint16_t event_version = 0;
  int32_t additional_info[2] = {0, 0};
  std::vector<Block> blocks;

  std::optional<int32_t> length;     // override; else 44 + 2 x the block lengths
  std::optional<int32_t> lsCount;    // override; else the number of blocks
  std::optional<uint32_t> typeWord;  // override of the whole 32-bit word at offset 28

  int32_t effectiveLength() const;
};

Bytes encodeFileHeader(const FileHeader& header);
Bytes encodeBlock(const Block& block);
Bytes encodeEventHeader(const Event& event);
Bytes encodeEvent(const Event& event);

// A whole file: a header followed by events.
class EventFile {
 public:
  EventFile& header(const FileHeader& header);
  EventFile& add(const Event& event);
  // The file's bytes; `cutAt` keeps only the first bytes (a file cut short).
  Bytes bytes() const;
  // Writes the bytes (or the first `cutAt` of them) to `path`.
  void writeTo(const std::string& path, std::optional<size_t> cutAt = std::nullopt) const;

 private:
  FileHeader header_;
  std::vector<Event> events_;
};

// Writes `bytes` to `path`, replacing the file.
void writeBytes(const std::string& path, const Bytes& bytes);

// A file in the temporary directory that is removed when this goes away.
class TempPath {
 public:
  explicit TempPath(const std::string& stem = "quarvel");
  ~TempPath();
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace builder

#endif  // QUARVEL_TESTING_BUILDER_EVENT_FILE_BUILDER_H
