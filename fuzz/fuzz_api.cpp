// The whole library driven the way programs drive it: the input is an event
// file and a program of operations that runs on the one shared reader state
// in any order. Opening (with and without reading on open, again while a
// file is open, files that are not there), closing, switching the I/O mode
// while a file is open, reading headers, events and blocks, selecting blocks
// by position and by identifier in and out of range, every getter, traces
// kept across later reads, the dumps, the consistency check, extraction
// (also to a full device), the event class (construction, copies,
// assignment, writeLSData, removeLSfromEvent), file names, log levels 0 to 3
// and the exported log settings.
//
// Input layout (see fuzz_api_input.h): a mode byte, then either the bytes of
// the file (raw mode) or parameters from which the project's builder makes a
// near-valid file with one field changed or one byte cut (structured mode),
// then the operations.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/block_getters.h"
#include "fuzz/fuzz_api_input.h"
#include "fuzz/quiet_output.h"
#include "fuzz/scratch_files.h"
#include "reader/quarvel.h"

namespace {

using fuzzapi::Input;
using fuzzapi::Op;

using fuzzsupport::consume;

// Reads every byte of [p, p + bytes), so that a region a getter describes
// but the library does not hold shows up as an out-of-bounds read.
void touch(const void* p, long bytes) {
  if (p == nullptr || bytes <= 0) return;
  const auto* at = static_cast<const volatile unsigned char*>(p);
  unsigned sum = 0;
  for (long i = 0; i < bytes; ++i) sum += at[i];
  consume(sum);
}

const std::string& scratchDir() { return fuzzsupport::scratchDir("quarvel-fuzz-api"); }

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return fuzzsupport::writeFreshFile(path, bytes.data(), bytes.size());
}

// An int chosen from values at the edges of what the library meets.
int edgeInt(Input& in) {
  static const int kEdges[] = {0,           1,     -1,    2,       3,       4,
                               5,           22,    199,   200,     201,     255,
                               256,         65535, 65536, INT_MAX, INT_MIN, INT_MAX - 1,
                               INT_MIN + 1, 44,    36,    28,      1048575, 1048576};
  const uint8_t choice = in.u8();
  if (choice < 2 * sizeof(kEdges) / sizeof(kEdges[0])) {
    return kEdges[choice % (sizeof(kEdges) / sizeof(kEdges[0]))];
  }
  return static_cast<int>(in.u32());
}

// A station block made by the program, in the in-memory layout, held in an
// allocation of exactly the most words such a block can take in memory
// (its length plus the version word, at least the fixed part).
struct OwnBlock {
  std::vector<uint8_t> storage;
  EVENTBODY* get() { return reinterpret_cast<EVENTBODY*>(storage.data()); }
};

std::unique_ptr<OwnBlock> makeOwnBlock(Input& in) {
  const uint16_t length = in.u8() % 2 == 0 ? static_cast<uint16_t>(in.u8()) : in.u16();
  const size_t words = length + 1u > 15u ? length + 1u : 15u;
  auto block = std::make_unique<OwnBlock>();
  block->storage.resize(2 * words);
  const std::vector<uint8_t> fill = in.bytes(2 * words);
  std::copy(fill.begin(), fill.end(), block->storage.begin());
  std::memcpy(block->storage.data(), &length, sizeof(length));
  return block;
}

// Traces that belong to the program (German and Dutch), kept across later
// reads with the number of samples they were handed out with.
struct KeptTrace {
  UINT16* samples;
  int count;
};

class Session {
 public:
  Session() {
    source_ = scratchDir() + "/kv000001.f0001";
    copy_ = scratchDir() + "/kv000002.f0002";
    named_ = scratchDir() + "/kvt000123.f0007";
  }

  ~Session() { finish(); }

  void run(Input& in) {
    const bool structured = (in.u8() & 1) != 0;
    const std::vector<uint8_t> file = structured ? fuzzapi::nearValidFile(in) : in.rawFile();
    if (!writeFile(source_, file)) return;
    // The same bytes under a second, differently shaped DAQ name.
    if (!writeFile(named_, file)) return;
    startLogging(in.u8());
    int budget = 96;
    while (!in.empty() && budget-- > 0) step(in);
  }

 private:
  void startLogging(uint8_t choice) {
    initLLogPrintTime(choice & 4);
    initLLogLevel(choice & 3);
    setQuarvelBufferedRead((choice & 8) != 0);
    autoRead = (choice & 16) == 0;
    switchConsistencyCheck((choice & 32) != 0);
  }

  const char* pathChoice(uint8_t choice) {
    switch (choice % 8) {
      case 0:
      case 1:
        return source_.c_str();
      case 2:
        return copy_.c_str();
      case 3:
        return named_.c_str();
      case 4:
        return "/nonexistent/kv000001.f0001";
      case 5:
        return scratchDir().c_str();
      case 6:
        return "";
      default:
        return nullptr;
    }
  }

  void step(Input& in) {
    const Op op = static_cast<Op>(in.u8() % static_cast<uint8_t>(Op::kCount));
    switch (op) {
      case Op::kOpen: {
        const uint8_t flags = in.u8();
        setQuarvelBufferedRead((flags & 1) != 0);
        autoRead = (flags & 2) != 0;
        consume(openKovoEventFile(pathChoice(flags >> 2)));
        break;
      }
      case Op::kClose:
        closeKovoEventFile();
        break;
      case Op::kIoMode:
        setQuarvelBufferedRead((in.u8() & 1) != 0);
        break;
      case Op::kAutoRead:
        autoRead = (in.u8() & 1) != 0;
        break;
      case Op::kRead:
        read(in.u8());
        break;
      case Op::kWalk: {
        const int count = 1 + in.u8() % 8;
        for (int i = 0; i < count; ++i) {
          if (getNextKovoEvent() == nullptr) break;
        }
        break;
      }
      case Op::kSelect:
        select(in);
        break;
      case Op::kBlockGetters:
        blockGetters();
        break;
      case Op::kChannels:
        channels(in.u8());
        break;
      case Op::kTrace:
        trace(in.u8());
        break;
      case Op::kKeptTraces:
        keptTraces(in.u8());
        break;
      case Op::kEventGetters:
        eventGetters();
        break;
      case Op::kDumps:
        dumps(in);
        break;
      case Op::kConsistency: {
        const uint8_t choice = in.u8();
        switchConsistencyCheck((choice & 1) != 0);
        if ((choice & 2) != 0) {
          const std::vector<uint8_t> bytes = in.bytes(in.u8());
          consistencyFailure(std::string(bytes.begin(), bytes.end()));
        }
        checkConsistency();
        break;
      }
      case Op::kExtraction:
        extraction(in.u8());
        break;
      case Op::kEventNew:
        eventNew(in);
        break;
      case Op::kEventCopy:
        eventCopy(in);
        break;
      case Op::kWriteLSData:
        writeLSData(in);
        break;
      case Op::kRemoveLS:
        removeLS(in);
        break;
      case Op::kEventFields:
        eventFields(in);
        break;
      case Op::kLogLevel:
        logLevel(in);
        break;
      case Op::kLogSettings:
        logSettings(in);
        break;
      case Op::kLogLines:
        logLines(in);
        break;
      case Op::kFileNames:
        fileNames(in);
        break;
      case Op::kMisc:
        misc(in);
        break;
      case Op::kCount:
        break;
    }
  }

  void read(uint8_t choice) {
    switch (choice % 6) {
      case 0:
        consume(readKovoFileHeader());
        break;
      case 1:
        consume(readKovoEventHeader());
        break;
      case 2:
        consume(readKovoEventData());
        break;
      case 3:
        consume(readKovoEvent());
        break;
      case 4:
        consume(reinterpret_cast<uintptr_t>(getFirstKovoEvent()));
        break;
      default:
        freeEvbody();
        break;
    }
  }

  void select(Input& in) {
    switch (in.u8() % 5) {
      case 0:
        consume(reinterpret_cast<uintptr_t>(getKovoEventFirstLsData()));
        break;
      case 1:
        consume(reinterpret_cast<uintptr_t>(getKovoEventNextLsData()));
        break;
      case 2:
        consume(reinterpret_cast<uintptr_t>(getKovoEventLsDataFromIndex(edgeInt(in))));
        break;
      case 3:
        consume(reinterpret_cast<uintptr_t>(getKovoEventLsDataFromId(edgeInt(in))));
        break;
      default:
        consume(getLSIndexFromID(edgeInt(in)));
        break;
    }
  }

  void blockGetters() {
    fuzzsupport::consumeBlockFields();
    consume(getKovoEvbChannel1Present(), getKovoEvbChannel2Present());
    consume(getKovoEvbChannel3Present(), getKovoEvbChannel4Present());
    consume(getKovoEvbSignalThreshold1(), getKovoEvbSignalThreshold2());
    consume(getKovoEvbSignalThreshold3(), getKovoEvbSignalThreshold4());
    consume(getKovoEvbNoiseThreshold1(), getKovoEvbNoiseThreshold2());
    consume(getKovoEvbNoiseThreshold3(), getKovoEvbNoiseThreshold4());
    // The info block and the ADC data as the getters describe them must lie
    // inside what the library holds.
    const int infoWords = getKovoEvbInfoSize();
    touch(getKovoEvbInfoADCbuffer(), 2L * infoWords);
    touch(getKovoEvbADCbuffer(), getKovoEvbAdcSize());
  }

  void channels(uint8_t choice) {
    const int x = static_cast<int>(choice % 8) - 1;
    consume(getKovoEvbChannelXPresent(x), getKovoEvbSignalThresholdX(x));
    consume(getKovoEvbNoiseThresholdX(x));
  }

  // Channel -1 to 5 (bits 0-2), through its own getter where it has one
  // (bit 3).
  void trace(uint8_t choice) {
    const int x = static_cast<int>(choice % 8) - 1;
    UINT16* (*const kByChannel[])() = {getKovoEvbChannel1Data, getKovoEvbChannel2Data,
                                       getKovoEvbChannel3Data, getKovoEvbChannel4Data};
    const bool named = (choice & 8) != 0 && x >= 1 && x <= 4;
    UINT16* samples = named ? kByChannel[x - 1]() : getKovoEvbChannelXData(x);
    if (samples == nullptr) return;
    const int count = getKovoEvbTracelength();
    touch(samples, 2L * count);
    // French traces lie in the reader's buffer and are valid until the next
    // event's blocks are read; the others are the program's.
    if (getKovoEvbHardwareIsFrench()) return;
    if (kept_.size() >= 8) {
      std::free(kept_.front().samples);
      kept_.erase(kept_.begin());
    }
    kept_.push_back({samples, count});
  }

  void keptTraces(uint8_t choice) {
    for (const KeptTrace& t : kept_) touch(t.samples, 2L * t.count);
    if ((choice & 1) != 0) freeKeptTraces();
  }

  void freeKeptTraces() {
    for (const KeptTrace& t : kept_) std::free(t.samples);
    kept_.clear();
  }

  void eventGetters() {
    consume(getKovoEventLength(), getKovoEventRunId(), getKovoEventEventId());
    consume(getKovoEventRunningEventId(), getKovoEventFirstLsId(), getKovoEventNanoSeconds());
    consume(getKovoEventEventType(), getKovoEventEventVersion(), getKovoEventLsCount());
    consume(getKovoEventGPSSeconds(), getKovoEventAdditionalInfoSize());
    touch(getKovoEventAdditionalInfo(), 2 * sizeof(int));
    consume(getKovoEventIsSelfTriggered(), getKovoEventIsExternalElTrigger());
    consume(getKovoEventIsCalibTrigger(), getKovoEventIsRandomTrigger());
    consume(getKovoEventIsExternalT3Trigger());
    consume(getKovoFileHeaderLength(), getKovoFileHeaderRunId(), getKovoFileHeaderRunMode());
    consume(getKovoFileHeaderFileId(), getKovoFileHeaderFirstEventId());
    consume(getKovoFileHeaderFirstEventTime(), getKovoFileHeaderLastEventId());
    consume(getKovoFileHeaderLastEventTime(), getKovoFileHeaderAdditionalInfoSize());
    touch(getKovoFileHeaderAdditionalInfo(), 2 * sizeof(int));
    touch(getKovoFileHeader(), sizeof(kovo::kovo_file_header));
    consume(actEvent.getEventGPSSeconds(), actEvent.getEventSubSeconds());
  }

  // A block of one of the program's events, or null.
  EVENTBODY* heldBlock(uint8_t slot, uint8_t index) {
    const std::unique_ptr<kovo::KovoEvent>& event = events_[slot % kSlots];
    if (event == nullptr) return nullptr;
    return event->getEvent()->lsdataptr[index % KOVO_MAX_STATIONS];
  }

  void dumps(Input& in) {
    const uint8_t choice = in.u8();
    switch (choice % 8) {
      case 0:
        if (actEventbodyP != nullptr) {
          consume(kovo::dumpLSData(actEventbodyP).size());
          consume(kovo::dumpLSDataShort(actEventbodyP).size());
        }
        break;
      case 1: {
        EVENTBODY* block = heldBlock(in.u8(), in.u8());
        if (block != nullptr) {
          consume(kovo::dumpLSData(block).size());
          consume(kovo::dumpLSDataShort(block).size());
        }
        break;
      }
      case 2:
        consume(kovo::dumpEventShort(actEvent.getEvent()).size());
        consume(actEvent.dumpKovoEvent().size());
        break;
      case 3: {
        const std::unique_ptr<kovo::KovoEvent>& event = events_[in.u8() % kSlots];
        if (event != nullptr) {
          consume(kovo::dumpEventShort(event->getEvent()).size());
          consume(event->dumpKovoEvent().size());
        }
        break;
      }
      case 4:
        consume(kovo::dumpKovoFileHeader(getKovoFileHeader()).size());
        break;
      case 5:
        actEvent.dumpKovoEventStructure();
        break;
      case 6:
        consume(kovo::dumpLSData(nullptr).size(), kovo::dumpLSDataShort(nullptr).size());
        consume(kovo::dumpEventShort(nullptr).size(), kovo::dumpKovoFileHeader(nullptr).size());
        break;
      default: {
        // The memory dumps over a buffer of the program's, within its size.
        std::vector<uint8_t> bytes = in.bytes(1 + in.u8() % 64);
        if (bytes.empty()) bytes.push_back(0);
        std::vector<int> words((bytes.size() + 3) / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        consume(kovo::dumpMem(words.data(), static_cast<int>(words.size())).size());
        std::vector<UINT16> halves((bytes.size() + 1) / 2);
        std::memcpy(halves.data(), bytes.data(), bytes.size());
        consume(kovo::dumpMemUINT16(halves.data(), static_cast<int>(halves.size())).size());
        consume(kovo::dumpMem(words.data(), 0).size(), kovo::dumpMemUINT16(nullptr, 1).size());
        break;
      }
    }
  }

  void extraction(uint8_t choice) {
    switch (choice % 4) {
      case 0: {
        static const char* const kTargets[] = {nullptr, "", "/dev/full",
                                               "/nonexistent/kv000001.f0001"};
        const uint8_t target = (choice >> 2) % 6;
        consume(initKovoEventExtraction(target < 4 ? kTargets[target] : copy_.c_str()));
        break;
      }
      case 1:
      case 2:
        consume(extractKovoEventToFile(), bytesExtracted);
        break;
      default:
        consume(closeKovoEventExtraction());
        break;
    }
  }

  // The program's own blocks stored at positions the object no longer
  // releases (at or above its ls_count) are the program's to release.
  static void releaseOrphans(kovo::KovoEvent& event) {
    kovo::kovo_event& e = *event.getEvent();
    const int owned =
        e.ls_count < 0 ? 0 : (e.ls_count > KOVO_MAX_STATIONS ? KOVO_MAX_STATIONS : e.ls_count);
    for (int i = owned; i < KOVO_MAX_STATIONS; ++i) {
      std::free(e.lsdataptr[i]);
      e.lsdataptr[i] = nullptr;
    }
  }

  void dropEvent(std::unique_ptr<kovo::KovoEvent>& event) {
    if (event == nullptr) return;
    releaseOrphans(*event);
    event.reset();
  }

  void eventNew(Input& in) {
    std::unique_ptr<kovo::KovoEvent>& slot = events_[in.u8() % kSlots];
    dropEvent(slot);
    const uint8_t kind = in.u8();
    const TimeStamp stamp{static_cast<int64_t>(in.u32()) << ((kind & 8) != 0 ? 24 : 0),
                          static_cast<int32_t>(in.u32())};
    switch (kind % 5) {
      case 0:
        slot = std::make_unique<kovo::KovoEvent>();
        break;
      case 1:
        slot = std::make_unique<kovo::KovoEvent>(edgeInt(in));
        break;
      case 2:
        slot = std::make_unique<kovo::KovoEvent>(stamp);
        break;
      case 3:
        slot = std::make_unique<kovo::KovoEvent>(edgeInt(in), stamp);
        break;
      default:
        // A copy of the reader's current event.
        slot = std::make_unique<kovo::KovoEvent>(actEvent);
        break;
    }
    if ((kind & 16) != 0) {
      // initEvent() forgets the table without releasing it.
      kovo::kovo_event& e = *slot->getEvent();
      for (EVENTBODY*& entry : e.lsdataptr) {
        std::free(entry);
        entry = nullptr;
      }
      slot->initEvent();
    }
  }

  void eventCopy(Input& in) {
    const uint8_t from = in.u8() % kSlots;
    const uint8_t to = in.u8() % kSlots;
    const uint8_t kind = in.u8();
    if (events_[from] == nullptr) return;
    releaseOrphans(*events_[from]);
    if ((kind & 1) != 0 && events_[to] != nullptr) {
      // Assignment, to itself as well.
      releaseOrphans(*events_[to]);
      *events_[to] = *events_[from];
    } else if (from != to) {
      dropEvent(events_[to]);
      events_[to] = std::make_unique<kovo::KovoEvent>(*events_[from]);
    }
  }

  void writeLSData(Input& in) {
    std::unique_ptr<kovo::KovoEvent>& slot = events_[in.u8() % kSlots];
    if (slot == nullptr) return;
    const uint8_t source = in.u8();
    int index = static_cast<int>(in.u8()) - 28;  // -28 to 227
    if ((source & 0x80) != 0) index = edgeInt(in);
    std::unique_ptr<OwnBlock> own;
    EVENTBODY* block = nullptr;
    switch (source % 5) {
      case 0:
        block = actEventbodyP;
        break;
      case 1:
        block = getKovoEventLsDataFromIndex(in.u8() % 8);
        break;
      case 2:
        block = heldBlock(in.u8(), in.u8());
        break;
      case 3:
        own = makeOwnBlock(in);
        block = own->get();
        break;
      default:
        break;  // null
    }
    slot->writeLSData(index, block);
  }

  void removeLS(Input& in) {
    std::unique_ptr<kovo::KovoEvent>& slot = events_[in.u8() % kSlots];
    if (slot == nullptr) return;
    slot->removeLSfromEvent(edgeInt(in));
    releaseOrphans(*slot);
  }

  // Header fields set through getEvent(), as programs fill them.
  void eventFields(Input& in) {
    std::unique_ptr<kovo::KovoEvent>& slot = events_[in.u8() % kSlots];
    if (slot == nullptr) return;
    kovo::kovo_event& e = *slot->getEvent();
    const uint8_t field = in.u8();
    const int value = edgeInt(in);
    switch (field % 4) {
      case 0:
        e.length = value;
        break;
      case 1:
        e.ls_count = value;
        releaseOrphans(*slot);
        break;
      case 2:
        e.event_type = value;
        break;
      default:
        e.seconds = value;
        e.nanoseconds = value;
        slot->setTimeStamp(TimeStamp{value, value});
        break;
    }
  }

  void logLevel(Input& in) {
    const uint8_t choice = in.u8();
    const int level = static_cast<int>(choice % 6) - 1;  // -1 to 4: refusals too
    if ((choice & 8) != 0) {
      setQuarvelLoglevel(level);
    } else {
      initLLogLevel(level);
    }
  }

  void logSettings(Input& in) {
    const uint8_t choice = in.u8();
    switch (choice % 6) {
      case 0:
        // Written directly, out of range as well: llout() refuses those.
        lloglevel = static_cast<int>(in.u8() % 7) - 1;
        break;
      case 1:
        llogWithTime = (in.u8() & 1) != 0;
        break;
      case 2:
        initLLogPrintTime(in.u8() & 1);
        break;
      case 3: {
        static const int kSizes[] = {-1, 0, 1, 10, 200, 255, 256, 1024, 4096};
        llogbufsize = kSizes[in.u8() % (sizeof(kSizes) / sizeof(kSizes[0]))];
        break;
      }
      case 4: {
        static const int kSizes[] = {-5, 0, 255, 256, 300, 1024, 1048575, 1048576};
        initLLogLogBufSize(kSizes[in.u8() % (sizeof(kSizes) / sizeof(kSizes[0]))]);
        // Allocated again for the size as it now stands.
        if ((choice & 8) != 0) initLLogBuf();
        break;
      }
      default:
        if ((in.u8() & 1) != 0) {
          initLLogFile(logFile());
        } else {
          llogfd = (choice & 8) != 0 ? logFile() : nullptr;
        }
        break;
    }
  }

  // A log file that discards what it is given.
  static FILE* logFile() {
    static FILE* file = std::fopen("/dev/null", "w");
    return file;
  }

  void logLines(Input& in) {
    const std::vector<uint8_t> bytes = in.bytes(in.u8() % 2 == 0 ? in.u8() : in.u16() % 2048);
    const std::string text(bytes.begin(), bytes.end());
    switch (in.u8() % 3) {
      case 0:
        llout("%s", text.c_str());
        break;
      case 1:
        llout("%d %s\n", static_cast<int>(text.size()), text.c_str());
        break;
      default:
        llog(static_cast<int>(in.u8() % 6) - 1, text);
        break;
    }
    consume(JDtoString(static_cast<long>(static_cast<int32_t>(in.u32())))[0]);
  }

  void fileNames(Input& in) {
    const std::vector<uint8_t> bytes = in.bytes(in.u8() % 40);
    const std::string name(bytes.begin(), bytes.end());
    const char* text = (in.u8() & 1) != 0 ? name.c_str() : nullptr;
    consume(validateKovoFileName(text), extractRunIdFileNoFromFilename(text));
    consume(extractFileIdFileNoFromFilename(text), getModeFromFileName(text));
    consume(extractFilenameFromFullPath(text), runID, fileID);
  }

  void misc(Input& in) {
    consume(getQuarvelVersion(), getQuarvelVersionString()[0]);
    freeChannelDataReminder();
    consume(get2ComplDE(in.u16()));
    char word[2] = {static_cast<char>(in.u8()), static_cast<char>(in.u8())};
    consume(getThresholdNL(word));
  }

  // Everything the session holds goes, and the reader and the log settings
  // are as a program starts with them, so that inputs do not depend on each
  // other.
  void finish() {
    freeKeptTraces();
    for (std::unique_ptr<kovo::KovoEvent>& event : events_) dropEvent(event);
    closeKovoEventExtraction();
    closeKovoEventFile();
    freeEvbody();
    llogfd = nullptr;
    llogWithTime = true;
    initLLogLogBufSize(1024);
    initLLogLevel(0);
    std::remove(copy_.c_str());
  }

  static constexpr int kSlots = 3;
  std::string source_;
  std::string copy_;
  std::string named_;
  std::vector<KeptTrace> kept_;
  std::unique_ptr<kovo::KovoEvent> events_[kSlots];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The time prefix of the log lines asks for local time; with a fixed zone
  // that is not looked up again on every line.
  setenv("TZ", "UTC", 1);
  fuzzsupport::quietOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Session session;
  session.run(in);
  return 0;
}
