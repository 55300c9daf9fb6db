/*
 * Fills one row of the events or stations table from the views of a run. eventRow() and
 * stationRow() wrap a view in a small adapter and hand it to fillEvent() or fillStation(), which
 * push values through a RowFiller. The filler knows no column names: it advances one cell per
 * call, so the sequence of calls must follow the column list exactly. A Row can be passed in again
 * for the next event or block, as its cells are overwritten.
 */
#include "schema/rows.h"

#include <optional>

#include "format/gps_scale.h"
#include "format/hardware_types.h"
#include "run/views.h"
#include "schema/utc_time.h"

namespace quarvel::schema {

namespace {

// A block counts as GPS only if its hardware is known and its version has reached
// kFirstGpsVersion. Unknown hardware counts as UTC whatever version it reports.
bool blockStoredInUtc(int hardwareType, int version) {
  return !(format::isKnownHardwareType(hardwareType) && version >= format::kFirstGpsVersion);
}

class RowFiller {
 public:
  // Sizes the row to the whole table, including columns a surface later skips. Cells are not
  // bounds-checked, so there must be exactly one call per column: one too many writes past the
  // end, one too few leaves the last cell with its earlier content.
  RowFiller(Table table, Row& row) : row_(row) { row_.resize(columns(table).size()); }
  void number(int64_t value) { set(value, false); }
  void flag(bool value) { set(value ? 1 : 0, false); }
  void null() { set(0, true); }
  void text(std::string value) {
    Cell& cell = row_[next_++];
    cell.null = false;
    cell.text = std::move(value);
  }
  void nullableNumber(bool present, int64_t value) { set(present ? value : 0, !present); }

  // The time columns from gps_seconds to from_utc.
  void times(const RowContext& context, int64_t seconds, int64_t nanoseconds, bool fromUtc) {
    // Six cells in the order of addTimes(). For 10 s and 5 ns, gps_time_ns is 10000000005; for 10
    // s and 1000000000 ns the first two cells keep the stored values, the valid flag is 0, and
    // gps_time_ns and utc are null.
    number(seconds);
    number(nanoseconds);
    int64_t time = 0;
    const bool valid = gpsTimeNanoseconds(seconds, nanoseconds, time);
    flag(valid);
    nullableNumber(valid, time);
    // The leap second table is asked for only when text is wanted and the time is valid. Without a
    // table the utc cell is null, but it must still be written to keep later cells in place.
    const LeapSeconds* table = context.withText && valid ? LeapSeconds::system() : nullptr;
    if (table != nullptr) {
      text(table->isoUtc(time));
    } else {
      null();
    }
    flag(fromUtc);
  }

 private:
  void set(int64_t value, bool isNull) {
    Cell& cell = row_[next_++];
    cell.null = isNull;
    cell.number = value;
    // A reused row may hold text from the previous fill, such as a utc string, which must not
    // survive in a cell that is now null.
    cell.text.clear();
  }

  Row& row_;
  size_t next_ = 0;
};

// A run object's event, asked the way fillEvent() asks.
struct ViewEvent {
  // Held by reference, so the adapter must not outlive the view; eventRow() uses it for a single
  // call only.
  const quarvel::EventView& view;
  int32_t eventId() const { return view.eventId(); }
  int32_t runId() const { return view.runId(); }
  int32_t runningEventId() const { return view.runningEventId(); }
  int32_t length() const { return view.length(); }
  int32_t lsCount() const { return view.lsCount(); }
  int32_t firstLsId() const { return view.firstLsId(); }
  int eventType() const { return view.eventType(); }
  int eventVersion() const { return view.eventVersion(); }
  uint32_t gpsSeconds() const { return view.gpsSeconds(); }
  int32_t nanoseconds() const { return view.nanoseconds(); }
  int32_t additionalInfo(int i) const { return view.additionalInfo(i); }
  bool isSelfTriggered() const { return view.isSelfTriggered(); }
  bool isExternalElTrigger() const { return view.isExternalElTrigger(); }
  bool isCalibTrigger() const { return view.isCalibTrigger(); }
  bool isRandomTrigger() const { return view.isRandomTrigger(); }
  bool isExternalT3Trigger() const { return view.isExternalT3Trigger(); }
  bool firstBlockStoredInUtc(bool& hasBlock) const {
    hasBlock = view.blockCount() > 0;
    // block(0) needs at least one block. An event without blocks counts as UTC, leaving the
    // decision to the event version alone.
    if (!hasBlock) return true;
    const quarvel::BlockView block = view.block(0);
    return blockStoredInUtc(block.hardwareType(), block.version());
  }
};

// Holds a copy of the view, which still refers to the Run's bytes and expires with them.
struct ViewBlock : quarvel::BlockView {
  explicit ViewBlock(const quarvel::BlockView& view) : quarvel::BlockView(view) {}
  bool isGerman() const { return quarvel::BlockView::isGerman(); }
};

template <typename Event>
void fillEvent(const Event& event, const RowContext& context, Row& row) {
  RowFiller cells(Table::Events, row);
  bool hasBlock = false;
  const bool blockInUtc = event.firstBlockStoredInUtc(hasBlock);
  const int version = event.eventVersion();
  // An event version from kFirstGpsVersion on settles the matter by itself; below it, the first
  // block decides.
  const bool fromUtc = version < format::kFirstGpsVersion && blockInUtc;
  cells.text(context.file);
  cells.number(context.eventIndex);
  cells.number(event.eventId());
  cells.number(event.runId());
  cells.number(event.runningEventId());
  cells.number(event.length());
  cells.number(event.lsCount());
  cells.number(event.firstLsId());
  // Keeps the value within the UInt16 range the column declares. The version test above uses the
  // uncast number.
  cells.number(static_cast<uint16_t>(event.eventType()));
  cells.number(static_cast<uint16_t>(version));
  cells.times(context, event.gpsSeconds(), event.nanoseconds(), fromUtc);
  cells.number(event.additionalInfo(0));
  cells.number(event.additionalInfo(1));
  cells.flag(event.isSelfTriggered());
  cells.flag(event.isExternalElTrigger());
  cells.flag(event.isCalibTrigger());
  cells.flag(event.isRandomTrigger());
  cells.flag(event.isExternalT3Trigger());
}

template <typename Block>
void fillStation(const Block& block, const RowContext& context, int32_t eventId, int stationIndex,
                 Row& row) {
  RowFiller cells(Table::Stations, row);
  const int type = block.hardwareType();
  const bool german = block.isGerman();
  cells.text(context.file);
  cells.number(context.eventIndex);
  cells.number(eventId);
  cells.number(stationIndex);
  cells.number(block.lsid());
  cells.text(format::hardwareTypeName(type));
  cells.number(type);
  cells.number(block.hardwareVersion());
  cells.number(block.version());
  cells.number(block.length());
  cells.number(block.eventNr());
  cells.number(block.headerLength());
  cells.number(block.infoWordCount());
  cells.number(block.channelMask());
  cells.number(block.channelCount());
  for (int channel = 1; channel <= 4; ++channel) cells.flag(block.channelPresent(channel));
  cells.number(block.traceLength());
  cells.number(block.adcResolution());
  cells.number(block.samplingFreq());
  for (int channel = 1; channel <= 4; ++channel) {
    const std::optional<uint16_t> value = block.signalThreshold(channel);
    cells.nullableNumber(value.has_value(), value.value_or(0));
  }
  for (int channel = 1; channel <= 4; ++channel) {
    const std::optional<uint16_t> value = block.noiseThreshold(channel);
    cells.nullableNumber(value.has_value(), value.value_or(0));
  }
  cells.number(block.triggerFlag());
  cells.number(block.triggerPos());
  cells.times(context, block.gpsSeconds(), block.gpsNanoseconds(),
              blockStoredInUtc(type, block.version()));
  cells.flag(block.isSelfTriggered());
  cells.flag(block.isExternalElTrigger());
  cells.flag(block.isCalibTrigger());
  cells.flag(block.isRandomTrigger());
  cells.flag(block.isExternalT3Trigger());
  // The three T3 sources are asked of German blocks only; other hardware gets false, as the column
  // descriptions promise.
  cells.flag(german && block.isExternalFdT3Trigger());
  cells.flag(german && block.isExternalGuiT3Trigger());
  cells.flag(german && block.isExternalSdT3Trigger());
}

}  // namespace

std::string hardwareName(int type) { return format::hardwareTypeName(type); }

// On failure `time` is left untouched, so callers must check the result. The nanoseconds arrive as
// int64, so a negative event field fails the lower bound and a large unsigned block field the
// upper one.
bool gpsTimeNanoseconds(int64_t seconds, int64_t nanoseconds, int64_t& time) {
  if (nanoseconds < 0 || nanoseconds >= kNanosecondsPerSecond) return false;
  // The rows pass seconds from a uint32, at most 4294967295, so the product stays near 4.3e18,
  // below the int64 limit of about 9.2e18.
  time = seconds * kNanosecondsPerSecond + nanoseconds;
  return true;
}

void eventRow(const quarvel::EventView& event, const RowContext& context, Row& row) {
  fillEvent(ViewEvent{event}, context, row);
}

// `index` must be below event.blockCount(). The event identifier is passed along because it comes
// from the event header, not from the block.
void stationRow(const quarvel::EventView& event, size_t index, const RowContext& context,
                Row& row) {
  fillStation(ViewBlock(event.block(index)), context, event.eventId(), static_cast<int>(index),
              row);
}

}  // namespace quarvel::schema
