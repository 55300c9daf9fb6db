#include "schema/rows.h"

#include "format/gps_scale.h"
#include "format/hardware_types.h"
#include "reader/quarvel.h"
#include "schema/utc_time.h"

namespace quarvel::schema {

namespace {

constexpr UINT16 kNoThreshold = 0xFFFF;
// From this version on, a block of known hardware and an event header store
// their times on the GPS scale; before it, in UTC, which the library moves.
using quarvel::format::kFirstGpsVersion;

bool blockStoredInUtc() {
  return !(quarvel::format::isKnownHardwareType(getKovoEvbHardwareType()) &&
           getKovoEvbVersion() >= kFirstGpsVersion);
}

class RowFiller {
 public:
  RowFiller(Table table, Row& row) : columns_(columns(table)), row_(row) {
    row_.resize(columns_.size());
  }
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
    number(seconds);
    number(nanoseconds);
    int64_t time = 0;
    const bool valid = gpsTimeNanoseconds(seconds, nanoseconds, time);
    flag(valid);
    nullableNumber(valid, time);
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
    cell.text.clear();
  }

  const std::vector<Column>& columns_;
  Row& row_;
  size_t next_ = 0;
};

}  // namespace

std::string hardwareName(int type) { return quarvel::format::hardwareTypeName(type); }

bool gpsTimeNanoseconds(int64_t seconds, int64_t nanoseconds, int64_t& time) {
  if (nanoseconds < 0 || nanoseconds >= kNanosecondsPerSecond) return false;
  time = seconds * kNanosecondsPerSecond + nanoseconds;
  return true;
}

void readEventRow(const RowContext& context, Row& row) {
  RowFiller cells(Table::Events, row);
  const bool hasBlock = getKovoEventFirstLsData() != nullptr;
  const int version = getKovoEventEventVersion();
  const bool fromUtc = version < kFirstGpsVersion && (!hasBlock || blockStoredInUtc());
  cells.text(context.file);
  cells.number(context.eventIndex);
  cells.number(getKovoEventEventId());
  cells.number(getKovoEventRunId());
  cells.number(getKovoEventRunningEventId());
  cells.number(getKovoEventLength());
  cells.number(getKovoEventLsCount());
  cells.number(getKovoEventFirstLsId());
  cells.number(static_cast<uint16_t>(getKovoEventEventType()));
  cells.number(static_cast<uint16_t>(version));
  cells.times(context, getKovoEventGPSSeconds(), getKovoEventNanoSeconds(), fromUtc);
  const int* info = getKovoEventAdditionalInfo();
  cells.number(info != nullptr ? info[0] : 0);
  cells.number(info != nullptr ? info[1] : 0);
  cells.flag(getKovoEventIsSelfTriggered());
  cells.flag(getKovoEventIsExternalElTrigger());
  cells.flag(getKovoEventIsCalibTrigger());
  cells.flag(getKovoEventIsRandomTrigger());
  cells.flag(getKovoEventIsExternalT3Trigger());
}

void readStationRow(const RowContext& context, int stationIndex, Row& row) {
  RowFiller cells(Table::Stations, row);
  const int type = getKovoEvbHardwareType();
  const bool german = getKovoEvbHardwareIsGerman();
  cells.text(context.file);
  cells.number(context.eventIndex);
  cells.number(getKovoEventEventId());
  cells.number(stationIndex);
  cells.number(getKovoEvbLsId());
  cells.text(hardwareName(type));
  cells.number(type);
  cells.number(getKovoEvbHardwareVersion());
  cells.number(getKovoEvbVersion());
  cells.number(getKovoEvbLength());
  cells.number(getKovoEvbEventNr());
  cells.number(getKovoEvbHeaderLength());
  cells.number(getKovoEvbInfoSize());
  cells.number(getKovoEvbChannelMask());
  cells.number(getKovoEvbChannelPresentCount());
  bool present[4];
  for (int channel = 1; channel <= 4; ++channel) {
    present[channel - 1] = getKovoEvbChannelXPresent(channel);
    cells.flag(present[channel - 1]);
  }
  cells.number(getKovoEvbTracelength());
  cells.number(getKovoEvbADCresolution());
  cells.number(getKovoEvbSamplingFreq());
  // Absent channels are not asked about: the reader would only complain.
  for (UINT16 (*getter)(int) : {getKovoEvbSignalThresholdX, getKovoEvbNoiseThresholdX}) {
    for (int channel = 1; channel <= 4; ++channel) {
      const UINT16 value = present[channel - 1] ? getter(channel) : kNoThreshold;
      cells.nullableNumber(value != kNoThreshold, value);
    }
  }
  cells.number(getKovoEvbTriggerFlag());
  cells.number(getKovoEvbTriggerPos());
  cells.times(context, getKovoEvbGPSseconds(), getKovoEvbGPSnanoseconds(), blockStoredInUtc());
  cells.flag(getKovoEvbIsSelfTriggered());
  cells.flag(getKovoEvbIsExternalElTrigger());
  cells.flag(getKovoEvbIsCalibTrigger());
  cells.flag(getKovoEvbIsRandomTrigger());
  cells.flag(getKovoEvbIsExternalT3Trigger());
  cells.flag(german && getKovoEvbIsExternalFDT3Trigger());
  cells.flag(german && getKovoEvbIsExternalGuiT3Trigger());
  cells.flag(german && getKovoEvbIsExternalSDT3Trigger());
}

}  // namespace quarvel::schema
