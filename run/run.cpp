// Walking a run event by event: the readable events in order, with resync
// past damage and byte ranges.
#include "run/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/run_state_internal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARVEL_RUN_VIEW_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUARVEL_RUN_VIEW_CHECKS 1
#endif
#endif
#if !defined(QUARVEL_RUN_VIEW_CHECKS) && !defined(NDEBUG)
#define QUARVEL_RUN_VIEW_CHECKS 1
#endif

namespace quarvel {

namespace run_detail {

void checkGeneration(const RunState* state, uint64_t generation) {
#ifdef QUARVEL_RUN_VIEW_CHECKS
  if (state == nullptr || state->generation != generation) {
    std::fprintf(stderr,
                 "quarvel: a view of run %s was used after next(), rewind() or close() of its "
                 "run\n",
                 state != nullptr ? state->name.c_str() : "(none)");
    std::abort();
  }
#else
  (void)state;
  (void)generation;
#endif
}

namespace {

constexpr uint64_t kFirstEventOffset = KOVO_FILE_HEADER_BYTES;
// Bytes the resync scan looks at in one piece.
constexpr size_t kScanPiece = size_t{1} << 20;

// What lies at a position of the input.
struct Look {
  enum Kind { kEnd, kEvent, kReadError } kind = kEnd;
  EventCheck check;
  const uint8_t* bytes = nullptr;  // the event's bytes while nothing else is read
  std::string error;
};

Look lookAt(RunState& state, uint64_t offset, BlockPlace* places) {
  Look look;
  size_t available = 0;
  if (!state.window.bytesAt(offset, kEventHeaderBytes, &look.bytes, &available, &look.error)) {
    look.kind = Look::kReadError;
    return look;
  }
  if (available == 0) return look;
  look.kind = Look::kEvent;
  look.check = checkEventHeader(look.bytes, available);
  if (look.check.verdict != Verdict::kIntact) return look;
  if (!state.window.bytesAt(offset, look.check.length, &look.bytes, &available, &look.error)) {
    look.kind = Look::kReadError;
    return look;
  }
  look.check = checkEvent(look.bytes, available, places);
  if (look.check.verdict == Verdict::kTruncated && look.check.damage == Damage::kBlockCut) {
    look.check.damage = Damage::kEventCut;
    look.check.a = static_cast<int64_t>(available);
    look.check.b = look.check.length;
  }
  return look;
}

// Whether a walk may resume at `offset` once mayStartEvent() has passed: an
// intact event, or, with `cutAccepted`, an event the end of the input cuts.
// An intact event without station blocks says little with its 44 bytes: it
// must also be followed by an intact or cut event or by the end of the
// input. Asking that of every event would lose an untouched event whose
// successor is damaged.
//
// Resync past damage accepts a cut event, so that the end of a run still
// being written is reported as such. A range's start does not: a cut event
// is shown by its first fixed fields only, which the data of a readable
// event may resemble, and the range before reaches it along its events.
bool acceptable(RunState& state, uint64_t offset, bool cutAccepted, bool* readError) {
  const Look look = lookAt(state, offset, nullptr);
  if (look.kind == Look::kReadError) {
    *readError = true;
    return false;
  }
  if (look.kind != Look::kEvent) return false;
  if (look.check.verdict == Verdict::kTruncated) return cutAccepted;
  if (look.check.verdict != Verdict::kIntact) return false;
  if (look.check.blocks > 0) return true;
  const Look follower = lookAt(state, offset + look.check.length, nullptr);
  if (follower.kind == Look::kReadError) {
    *readError = true;
    return false;
  }
  return follower.kind == Look::kEnd || follower.check.verdict == Verdict::kIntact ||
         follower.check.verdict == Verdict::kTruncated;
}

// The scan's quick test of the bytes at one offset, before acceptable().
bool mayResumeAt(const uint8_t* bytes, size_t available) {
  if (available < kEventHeaderBytes) return false;
  // ls_count, at byte 40, lies in 0 to 200: its upper three bytes are 0.
  // Most garbage fails this one test of three bytes.
  if ((bytes[41] | bytes[42] | bytes[43]) != 0) return false;
  return mayStartEvent(bytes, available);
}

// Whether a range that begins at or before `offset`, with no place to begin
// before it, begins exactly there.
bool rangeBeginsAt(RunState& state, uint64_t offset, bool* readError) {
  const uint8_t* bytes = nullptr;
  size_t available = 0;
  std::string error;
  if (!state.window.bytesAt(offset, kStartTestBytes, &bytes, &available, &error)) {
    *readError = true;
    return false;
  }
  return mayResumeAt(bytes, available) && acceptable(state, offset, false, readError);
}

// The first offset at or after `from` (and before `limit`) where a walk may
// resume (see acceptable()); *found false when there is none before the end
// of the input or the limit, with the returned offset then where the scan
// stopped.
uint64_t scan(RunState& state, uint64_t from, uint64_t limit, bool cutAccepted, bool* found,
              std::string* error) {
  *found = false;
  constexpr size_t kWant = kScanPiece + kStartTestBytes;
  uint64_t at = from;
  while (at < limit) {
    const uint8_t* piece = nullptr;
    size_t available = 0;
    if (!state.window.bytesAt(at, kWant, &piece, &available, error)) return at;
    const bool last = available < kWant;  // the input ends within this piece
    // The offsets whose quick test sees all the bytes it reads; at the end of
    // the input, every one.
    const size_t offsets = last ? available : kScanPiece;
    size_t i = 0;
    bool looked = false;
    for (; i < offsets && at + i < limit; ++i) {
      if (!mayResumeAt(piece + i, available - i)) continue;
      bool readError = false;
      if (acceptable(state, at + i, cutAccepted, &readError)) {
        *found = true;
        return at + i;
      }
      if (readError) {
        *error = "read failed";
        return at + i;
      }
      // The check read other bytes: the piece is taken again after this offset.
      looked = true;
      ++i;
      break;
    }
    if (looked) {
      at += i;
      continue;
    }
    if (at + i >= limit) return limit;
    // The input ends within this piece: none of its bytes starts an event.
    if (last) return at + available;
    at += i;
  }
  return limit;
}

std::string at(const RunState& state, uint64_t offset) {
  return state.name + ": event at byte " + std::to_string(offset);
}

Status damageStatus(const RunState& state, uint64_t offset, const EventCheck& check) {
  if (check.verdict == Verdict::kTruncated) {
    return Status(RunCode::kTruncated,
                  at(state, offset) + " truncated at end of file: " + describe(check), offset);
  }
  return Status(RunCode::kDamaged, at(state, offset) + " is damaged: " + describe(check), offset);
}

// Makes the event at `offset`, already checked readable, the one the views show.
bool takeEvent(RunState& state, uint64_t offset, const Look& look, const BlockPlace* places) {
  const uint8_t* bytes = look.bytes;
  std::memcpy(state.header, bytes, kEventHeaderBytes);
  state.eventOffset = offset;
  state.blockCount = static_cast<size_t>(look.check.blocks);
  const bool aligned = (reinterpret_cast<uintptr_t>(bytes) & 1) == 0;
  size_t copiedWords = 0;
  for (size_t i = 0; i < state.blockCount; ++i) {
    uint16_t words;
    std::memcpy(&words, bytes + places[i].offset, sizeof(words));
    if (!aligned || !places[i].hasVersion) copiedWords += words + 1u;
  }
  if (copiedWords > state.copies.size()) state.copies.resize(copiedWords);
  uint16_t* copy = state.copies.data();
  for (size_t i = 0; i < state.blockCount; ++i) {
    const uint8_t* block = bytes + places[i].offset;
    state.blockOffsets[i] = places[i].offset;
    state.blockHasVersion[i] = places[i].hasVersion;
    if (aligned && places[i].hasVersion) {
      state.blocks[i] = reinterpret_cast<const EVENTBODY*>(block);
      continue;
    }
    uint16_t words;
    std::memcpy(&words, block, sizeof(words));
    uint8_t* to = reinterpret_cast<uint8_t*>(copy);
    if (places[i].hasVersion) {
      std::memcpy(to, block, 2u * words);
    } else {
      // The in-memory layout: the fixed fields, version 0, then the rest.
      std::memcpy(to, block, kBlockFixedBytes);
      std::memset(to + kBlockFixedBytes, 0, 2);
      std::memcpy(to + kBlockFixedBytes + 2, block + kBlockFixedBytes,
                  2u * words - kBlockFixedBytes);
    }
    state.blocks[i] = reinterpret_cast<const EVENTBODY*>(copy);
    copy += words + 1u;
  }
  return true;
}

uint64_t rangeStart(const RunOptions& options) {
  return options.begin > kFirstEventOffset ? options.begin : kFirstEventOffset;
}

void reset(RunState& state) {
  ++state.generation;
  state.position = rangeStart(state.options);
  state.scanFirst = state.options.begin > kFirstEventOffset && !state.options.beginAtEvent;
  state.status = Status();
  state.skipped.clear();
  state.blockCount = 0;
  state.headerPresent = false;
}

Status readErrorStatus(const RunState& state, uint64_t offset, const std::string& error) {
  return Status(RunCode::kReadError,
                state.name + ": at byte " + std::to_string(offset) + ": " + error, offset);
}

// Skips the damage at state.position: resumes at the next acceptable offset
// and records the range. False on a read error (state.status set).
bool skipDamage(RunState& state, const EventCheck& check) {
  bool found = false;
  std::string error;
  const uint64_t resume = scan(state, state.position + 1, UINT64_MAX, true, &found, &error);
  if (!error.empty()) {
    state.status = readErrorStatus(state, resume, error);
    return false;
  }
  state.skipped.push_back(SkippedRange{state.position, resume, describe(check)});
  state.position = resume;
  return true;
}

bool nextEvent(RunState& state, EventView* event, EventView made) {
  if (state.options.end <= kFirstEventOffset && !state.options.beginAtEvent) {
    // The first event belongs to the range that holds its first byte.
    state.status = Status(RunCode::kEnd, state.name + ": no further event", state.position);
    return false;
  }
  if (state.scanFirst) {
    bool found = false;
    std::string error;
    const uint64_t at = scan(state, state.position, state.options.end, false, &found, &error);
    if (!error.empty()) {
      state.status = readErrorStatus(state, at, error);
      return false;
    }
    if (!found) {
      // Nothing yet; a later call goes on from where the scan stopped.
      state.position = at;
      state.status = Status(RunCode::kEnd, state.name + ": no further event", at);
      return false;
    }
    state.position = at;
    state.scanFirst = false;
  }
  BlockPlace places[KOVO_MAX_STATIONS];
  for (;;) {
    const uint64_t offset = state.position;
    if (offset >= state.options.end) {
      // Past the range's end, the walk goes on to where the next range
      // begins. The readable events, damage and a cut event before it
      // belong to this range. (Asked first: it reads other bytes, which
      // would leave those of lookAt() stale.)
      bool readError = false;
      const bool begins = rangeBeginsAt(state, offset, &readError);
      if (readError) {
        state.status = readErrorStatus(state, offset, "read failed");
        return false;
      }
      if (begins) {
        state.status = Status(RunCode::kEnd, state.name + ": no further event", offset);
        return false;
      }
    }
    const Look look = lookAt(state, offset, places);
    if (look.kind == Look::kReadError) {
      state.status = readErrorStatus(state, offset, look.error);
      return false;
    }
    if (look.kind == Look::kEnd) {
      state.status = Status(RunCode::kEnd, state.name + ": no further event", offset);
      return false;
    }
    if (isReadable(look.check.verdict)) {
      takeEvent(state, offset, look, places);
      state.position = offset + look.check.length;
      state.status = Status();
      *event = made;
      return true;
    }
    if (look.check.verdict == Verdict::kTruncated || !state.options.resync) {
      state.status = damageStatus(state, offset, look.check);
      return false;
    }
    if (!skipDamage(state, look.check)) return false;
  }
}

}  // namespace

}  // namespace run_detail

using run_detail::RunState;

Run::Run() : state_(new RunState) {}

Run::~Run() { delete state_; }

Run::Run(Run&& other) noexcept : state_(other.state_) { other.state_ = new RunState; }

Run& Run::operator=(Run&& other) noexcept {
  if (this != &other) std::swap(state_, other.state_);
  return *this;
}

Status Run::open(const std::string& path, const RunOptions& options) {
  close();
  state_->name = path;
  Status status = state_->window.openFile(path);
  if (!status) return status;
  state_->options = options;
  state_->open = true;
  run_detail::reset(*state_);
  return Status();
}

Status Run::openMemory(const void* data, size_t size, const std::string& name,
                       const RunOptions& options) {
  close();
  state_->name = name;
  state_->window.openMemory(static_cast<const uint8_t*>(data), size);
  state_->options = options;
  state_->open = true;
  run_detail::reset(*state_);
  return Status();
}

void Run::close() {
  state_->window.close();
  state_->open = false;
  run_detail::reset(*state_);
}

bool Run::isOpen() const { return state_->open; }

const std::string& Run::name() const { return state_->name; }

bool Run::fileHeader(kovo::kovo_file_header* header) const {
  if (!state_->open) return false;
  const uint8_t* bytes = nullptr;
  size_t available = 0;
  std::string error;
  if (!state_->window.bytesAt(0, sizeof(*header), &bytes, &available, &error)) return false;
  if (available < sizeof(*header)) return false;
  std::memcpy(header, bytes, sizeof(*header));
  return true;
}

bool Run::next(EventView* event) {
  RunState& state = *state_;
  ++state.generation;
  state.blockCount = 0;
  if (!state.open) {
    state.status = Status(RunCode::kNotOpen, state.name + ": no run is open");
    return false;
  }
  if (!state.headerPresent) {
    const uint8_t* bytes = nullptr;
    size_t available = 0;
    std::string error;
    if (!state.window.bytesAt(0, KOVO_FILE_HEADER_BYTES, &bytes, &available, &error)) {
      state.status = run_detail::readErrorStatus(state, 0, error);
      return false;
    }
    if (available < KOVO_FILE_HEADER_BYTES) {
      state.status = Status(RunCode::kTruncated,
                            state.name + ": file header truncated at end of file: " +
                                std::to_string(available) + " of its 40 bytes are present");
      return false;
    }
    state.headerPresent = true;
  }
  return run_detail::nextEvent(state, event, EventView(state_, state.generation));
}

void Run::rewind() { run_detail::reset(*state_); }

const Status& Run::status() const { return state_->status; }

const std::vector<SkippedRange>& Run::skipped() const { return state_->skipped; }

uint64_t Run::position() const { return state_->position; }

}  // namespace quarvel
