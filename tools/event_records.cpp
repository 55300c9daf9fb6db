#include "tools/event_records.h"

#include "reader/quarvel.h"
#include "tools/hardware_names.h"

namespace quarvel_tool {

namespace {

constexpr UINT16 kNoThreshold = 0xFFFF;

Record listOf(const std::vector<std::string>& items) {
  Record list = Record::array();
  for (const std::string& item : items) list.push_back(item);
  return list;
}

std::vector<std::string> kindsWhere(const bool (&present)[5]) {
  std::vector<std::string> kinds;
  for (int i = 0; i < 5; ++i) {
    if (present[i]) kinds.push_back(triggerKindNames()[i]);
  }
  return kinds;
}

// Thresholds of channels 1 to 4; null where the channel is absent or the
// hardware keeps no such threshold. Absent channels are not asked about, so
// the reader has nothing to complain about.
Record thresholds(UINT16 (*getter)(int)) {
  Record values = Record::array();
  for (int channel = 1; channel <= 4; ++channel) {
    if (!getKovoEvbChannelXPresent(channel)) {
      values.push_back(nullptr);
      continue;
    }
    const UINT16 value = getter(channel);
    if (value == kNoThreshold) {
      values.push_back(nullptr);
    } else {
      values.push_back(value);
    }
  }
  return values;
}

}  // namespace

std::vector<int> presentChannels() {
  std::vector<int> present;
  for (int channel = 1; channel <= 4; ++channel) {
    if (getKovoEvbChannelXPresent(channel)) present.push_back(channel);
  }
  return present;
}

const std::vector<std::string>& triggerKindNames() {
  static const std::vector<std::string> names = {"self", "external-el", "calib", "random",
                                                 "external-t3"};
  return names;
}

std::vector<std::string> eventTriggerKinds() {
  const bool present[5] = {getKovoEventIsSelfTriggered(), getKovoEventIsExternalElTrigger(),
                           getKovoEventIsCalibTrigger(), getKovoEventIsRandomTrigger(),
                           getKovoEventIsExternalT3Trigger()};
  return kindsWhere(present);
}

std::vector<std::string> stationTriggerKinds() {
  const bool present[5] = {getKovoEvbIsSelfTriggered(), getKovoEvbIsExternalElTrigger(),
                           getKovoEvbIsCalibTrigger(), getKovoEvbIsRandomTrigger(),
                           getKovoEvbIsExternalT3Trigger()};
  return kindsWhere(present);
}

const std::vector<Column>& eventColumns() {
  static const std::vector<Column> columns = {
      {"event_id", 8},    {"run_id", 6},         {"run_ev_id", 9},    {"length", 8},
      {"ls_count", 8},    {"first_ls_id", 11},   {"gps_seconds", 11}, {"nanoseconds", 11},
      {"event_type", 10}, {"event_version", 13}, {"triggers", 0}};
  return columns;
}

Record eventRecord() {
  Record record;
  record["event_id"] = getKovoEventEventId();
  record["run_id"] = getKovoEventRunId();
  record["run_ev_id"] = getKovoEventRunningEventId();
  record["length"] = getKovoEventLength();
  record["ls_count"] = getKovoEventLsCount();
  record["first_ls_id"] = getKovoEventFirstLsId();
  record["gps_seconds"] = getKovoEventGPSSeconds();
  record["nanoseconds"] = getKovoEventNanoSeconds();
  record["event_type"] = getKovoEventEventType();
  record["event_version"] = getKovoEventEventVersion();
  record["triggers"] = listOf(eventTriggerKinds());
  return record;
}

const std::vector<Column>& stationColumns() {
  static const std::vector<Column> columns = {{"event_id", 8},
                                              {"index", 5},
                                              {"lsid", 4},
                                              {"hardware", 8},
                                              {"hw_version", 10},
                                              {"version", 7},
                                              {"channels", 8},
                                              {"tracelength", 11},
                                              {"adc_resolution", 14},
                                              {"sampling_freq", 13},
                                              {"signal_thresholds", 17},
                                              {"noise_thresholds", 16},
                                              {"trigger_pos", 11},
                                              {"gps_seconds", 11},
                                              {"gps_nanoseconds", 15},
                                              {"triggers", 0}};
  return columns;
}

Record stationRecord(int index) {
  Record record;
  record["event_id"] = getKovoEventEventId();
  record["index"] = index;
  record["lsid"] = getKovoEvbLsId();
  record["hardware"] = hardwareName(getKovoEvbHardwareType());
  record["hw_version"] = getKovoEvbHardwareVersion();
  record["version"] = getKovoEvbVersion();
  record["channels"] = presentChannels();
  record["tracelength"] = getKovoEvbTracelength();
  record["adc_resolution"] = getKovoEvbADCresolution();
  record["sampling_freq"] = getKovoEvbSamplingFreq();
  record["signal_thresholds"] = thresholds(getKovoEvbSignalThresholdX);
  record["noise_thresholds"] = thresholds(getKovoEvbNoiseThresholdX);
  record["trigger_pos"] = getKovoEvbTriggerPos();
  record["gps_seconds"] = getKovoEvbGPSseconds();
  record["gps_nanoseconds"] = getKovoEvbGPSnanoseconds();
  record["triggers"] = listOf(stationTriggerKinds());
  return record;
}

}  // namespace quarvel_tool
