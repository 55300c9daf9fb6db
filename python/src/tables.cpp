#include "tables.h"

#include <pybind11/numpy.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "event_chain.h"
#include "library_call.h"
#include "reader/quarvel.h"
#include "reader_session.h"
#include "run.h"
#include "trigger_kinds.h"

namespace py = pybind11;

namespace quarvel_python {

namespace {

constexpr UINT16 kNoThreshold = 0xFFFF;

// The vector becomes the array's memory; the array's base object owns it.
template <typename T>
py::array column(std::vector<T>&& values, const py::dtype& type = py::dtype::of<T>()) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array(type, {owned->size()}, {sizeof(T)}, owned->data(), owner);
}

// Flags are kept one byte each and shown to NumPy as booleans.
py::array flagColumn(std::vector<uint8_t>&& values) {
  return column(std::move(values), py::dtype("bool"));
}

struct EventRows {
  std::vector<int64_t> index;
  std::vector<int32_t> runId, eventId, runningEventId, firstLsId, length, nanoseconds, lsCount,
      additionalInfo0, additionalInfo1;
  std::vector<uint32_t> gpsSeconds;
  std::vector<uint16_t> eventType, eventVersion;
  std::vector<std::vector<uint8_t>> triggers =
      std::vector<std::vector<uint8_t>>(eventTriggers().size());

  void append(int64_t eventIndex) {
    const int* info = getKovoEventAdditionalInfo();
    index.push_back(eventIndex);
    runId.push_back(getKovoEventRunId());
    eventId.push_back(getKovoEventEventId());
    runningEventId.push_back(getKovoEventRunningEventId());
    firstLsId.push_back(getKovoEventFirstLsId());
    length.push_back(getKovoEventLength());
    gpsSeconds.push_back(eventGpsSeconds());
    nanoseconds.push_back(getKovoEventNanoSeconds());
    eventType.push_back(static_cast<uint16_t>(getKovoEventEventType()));
    eventVersion.push_back(static_cast<uint16_t>(getKovoEventEventVersion()));
    lsCount.push_back(getKovoEventLsCount());
    additionalInfo0.push_back(info != nullptr ? info[0] : 0);
    additionalInfo1.push_back(info != nullptr ? info[1] : 0);
    for (size_t i = 0; i < triggers.size(); ++i) triggers[i].push_back(eventTriggers()[i].holds());
  }

  py::dict release() {
    py::dict table;
    table["index"] = column(std::move(index));
    table["run_id"] = column(std::move(runId));
    table["event_id"] = column(std::move(eventId));
    table["running_event_id"] = column(std::move(runningEventId));
    table["first_ls_id"] = column(std::move(firstLsId));
    table["length"] = column(std::move(length));
    table["gps_seconds"] = column(std::move(gpsSeconds));
    table["nanoseconds"] = column(std::move(nanoseconds));
    table["event_type"] = column(std::move(eventType));
    table["event_version"] = column(std::move(eventVersion));
    table["ls_count"] = column(std::move(lsCount));
    table["additional_info_0"] = column(std::move(additionalInfo0));
    table["additional_info_1"] = column(std::move(additionalInfo1));
    for (size_t i = 0; i < triggers.size(); ++i) {
      table[eventTriggers()[i].flag] = flagColumn(std::move(triggers[i]));
    }
    return table;
  }
};

struct StationRows {
  std::vector<int64_t> eventIndex;
  std::vector<int32_t> eventId, stationIndex, infoSize;
  std::vector<uint8_t> hardwareType, hardwareVersion, channelCount;
  std::vector<uint16_t> lsid, version, length, eventNr, headerLength, channelMask, tracelength,
      samplingFreq, adcResolution, triggerFlag, triggerPos;
  std::vector<uint32_t> gpsSeconds, gpsNanoseconds;
  std::array<std::vector<uint16_t>, 4> signalThreshold, noiseThreshold;
  std::vector<std::vector<uint8_t>> triggers =
      std::vector<std::vector<uint8_t>>(stationTriggers().size());
  std::vector<int64_t> traceOffset;
  std::vector<int32_t> traceRows;

  // Rows of every station block of the current event; with `samples`, their
  // traces are appended there as well.
  void appendEvent(int64_t index, std::vector<uint16_t>* samples) {
    const int blocks = stationBlockCount();
    const int id = getKovoEventEventId();
    for (int block = 0; block < blocks; ++block) {
      selectStationBlock(block);
      eventIndex.push_back(index);
      eventId.push_back(id);
      stationIndex.push_back(block);
      appendFields();
      if (samples != nullptr) appendTraces(*samples);
    }
  }

  void appendFields() {
    const bool german = getKovoEvbHardwareIsGerman();
    lsid.push_back(getKovoEvbLsId());
    hardwareType.push_back(static_cast<uint8_t>(getKovoEvbHardwareType()));
    hardwareVersion.push_back(static_cast<uint8_t>(getKovoEvbHardwareVersion()));
    version.push_back(getKovoEvbVersion());
    length.push_back(getKovoEvbLength());
    eventNr.push_back(getKovoEvbEventNr());
    headerLength.push_back(getKovoEvbHeaderLength());
    channelMask.push_back(getKovoEvbChannelMask());
    channelCount.push_back(static_cast<uint8_t>(getKovoEvbChannelPresentCount()));
    tracelength.push_back(getKovoEvbTracelength());
    samplingFreq.push_back(getKovoEvbSamplingFreq());
    adcResolution.push_back(getKovoEvbADCresolution());
    triggerFlag.push_back(getKovoEvbTriggerFlag());
    triggerPos.push_back(getKovoEvbTriggerPos());
    gpsSeconds.push_back(getKovoEvbGPSseconds());
    gpsNanoseconds.push_back(getKovoEvbGPSnanoseconds());
    infoSize.push_back(getKovoEvbInfoSize());
    for (int channel = 1; channel <= 4; ++channel) {
      // An absent channel has no threshold; asking would only add an error line.
      const bool present = getKovoEvbChannelXPresent(channel);
      signalThreshold[channel - 1].push_back(present ? getKovoEvbSignalThresholdX(channel)
                                                     : kNoThreshold);
      noiseThreshold[channel - 1].push_back(present ? getKovoEvbNoiseThresholdX(channel)
                                                    : kNoThreshold);
    }
    for (size_t i = 0; i < triggers.size(); ++i) {
      const TriggerKind& kind = stationTriggers()[i];
      triggers[i].push_back((!kind.germanOnly || german) && kind.holds());
    }
  }

  // A block whose ADC data the library cannot unpack (dummy or unknown
  // hardware, too few samples) gets no traces here, so that one such block
  // does not stop a whole export: trace_rows tells.
  void appendTraces(std::vector<uint16_t>& samples) {
    const size_t start = samples.size();
    traceOffset.push_back(static_cast<int64_t>(start));
    int rows = 0;
    const size_t length = getKovoEvbTracelength();
    if (!getKovoEvbHardwareIsOspa() && length > 0) {
      const bool french = getKovoEvbHardwareIsFrench();
      for (int channel = 1; channel <= 4; ++channel) {
        if (!getKovoEvbChannelXPresent(channel)) continue;
        UINT16* trace = getKovoEvbChannelXData(channel);
        if (trace == nullptr) {
          samples.resize(start);
          rows = 0;
          break;
        }
        samples.insert(samples.end(), trace, trace + length);
        if (!french) std::free(trace);
        ++rows;
      }
    }
    traceRows.push_back(rows);
  }

  py::dict release(bool withTraces) {
    py::dict table;
    table["event_index"] = column(std::move(eventIndex));
    table["event_id"] = column(std::move(eventId));
    table["station_index"] = column(std::move(stationIndex));
    table["lsid"] = column(std::move(lsid));
    table["hardware_type"] = column(std::move(hardwareType));
    table["hardware_version"] = column(std::move(hardwareVersion));
    table["version"] = column(std::move(version));
    table["length"] = column(std::move(length));
    table["event_nr"] = column(std::move(eventNr));
    table["header_length"] = column(std::move(headerLength));
    table["channel_mask"] = column(std::move(channelMask));
    table["channel_count"] = column(std::move(channelCount));
    table["tracelength"] = column(std::move(tracelength));
    table["sampling_freq"] = column(std::move(samplingFreq));
    table["adc_resolution"] = column(std::move(adcResolution));
    table["trigger_flag"] = column(std::move(triggerFlag));
    table["trigger_pos"] = column(std::move(triggerPos));
    table["gps_seconds"] = column(std::move(gpsSeconds));
    table["gps_nanoseconds"] = column(std::move(gpsNanoseconds));
    table["info_size"] = column(std::move(infoSize));
    for (int channel = 1; channel <= 4; ++channel) {
      table[("signal_threshold_" + std::to_string(channel)).c_str()] =
          column(std::move(signalThreshold[channel - 1]));
    }
    for (int channel = 1; channel <= 4; ++channel) {
      table[("noise_threshold_" + std::to_string(channel)).c_str()] =
          column(std::move(noiseThreshold[channel - 1]));
    }
    for (size_t i = 0; i < triggers.size(); ++i) {
      table[stationTriggers()[i].flag] = flagColumn(std::move(triggers[i]));
    }
    if (withTraces) {
      table["trace_offset"] = column(std::move(traceOffset));
      table["trace_rows"] = column(std::move(traceRows));
    }
    return table;
  }
};

}  // namespace

TableWalk::TableWalk(py::object run, TableContent content)
    : runObject_(std::move(run)), run_(runObject_.cast<Run*>()), content_(content) {
  walk_ = run_->startWalk();
}

py::object TableWalk::next(int64_t maxEvents, bool keepEmpty) {
  EventRows events;
  StationRows stations;
  std::vector<uint16_t> samples;
  int64_t count = 0;
  while (!finished_ && (maxEvents <= 0 || count < maxEvents)) {
    run_->requireWalk(walk_);
    const bool moved = started_ ? run_->moveToNext() : run_->moveToFirst();
    started_ = true;
    if (!moved) {
      finished_ = true;
      break;
    }
    LibraryCall call;
    if (content_.events) events.append(run_->eventIndex());
    if (content_.stations) {
      stations.appendEvent(run_->eventIndex(), content_.traces ? &samples : nullptr);
    }
    ++count;
  }
  if (count == 0 && !keepEmpty) return py::none();
  py::dict chunk;
  if (content_.events) chunk["events"] = events.release();
  if (content_.stations) chunk["stations"] = stations.release(content_.traces);
  if (content_.traces) chunk["samples"] = column(std::move(samples));
  return std::move(chunk);
}

py::dict rangeTables(py::object runObject, TableContent content, int64_t start, int64_t end) {
  Run* run = runObject.cast<Run*>();
  if (run->buffered()) {
    throw QuarvelError("the buffered run " + run->path() +
                       " cannot move to a byte offset; open it unbuffered");
  }
  run->startWalk();  // iterators over the run cannot go on after this walk
  const EventChain chain(run->path());
  if (end < 0 || end > chain.size()) end = chain.size();
  EventRows events;
  StationRows stations;
  std::vector<int64_t> offsets;
  py::list skipped;
  std::vector<uint16_t> samples;
  ChainLink link = chain.firstFrom(start);
  while (link.offset < end) {
    if (!link.broken.empty()) {
      const ChainLink resumed = chain.resumeAfter(link);
      skipped.append(py::make_tuple(link.offset, resumed.offset, link.broken));
      link = resumed;
      continue;
    }
    try {
      run->moveToOffset(link.offset, link.index);
      if (run->eventEnd() != link.offset + link.length) {
        throw QuarvelError(run->path() + ": cannot read the event at byte " +
                           std::to_string(link.offset) + ": its length gives it " +
                           std::to_string(link.length) + " bytes, its station blocks " +
                           std::to_string(run->eventEnd() - link.offset));
      }
    } catch (const QuarvelError& error) {
      // The length, checked by the chain, still leads to the next event.
      skipped.append(py::make_tuple(link.offset, link.offset + link.length, error.what()));
      link = chain.next(link);
      continue;
    }
    LibraryCall call;
    offsets.push_back(link.offset);
    if (content.events) events.append(link.index);
    if (content.stations) stations.appendEvent(link.index, content.traces ? &samples : nullptr);
    link = chain.next(link);
  }
  py::dict tables;
  if (content.events) tables["events"] = events.release();
  if (content.stations) tables["stations"] = stations.release(content.traces);
  if (content.traces) tables["samples"] = column(std::move(samples));
  tables["offsets"] = column(std::move(offsets));
  tables["skipped"] = skipped;
  return tables;
}

py::dict emptyTables() {
  py::dict tables;
  tables["events"] = EventRows().release();
  tables["stations"] = StationRows().release(false);
  return tables;
}

}  // namespace quarvel_python
