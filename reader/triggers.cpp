// Trigger kinds of the selected station block. Each hardware type keeps its
// trigger bits differently; the predicates dispatch on the type first.
#include "reader/triggers.h"

#include <iostream>

#include "format/info_words.h"
#include "format/kovo_format.h"
#include "format/trigger_bits.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/record_rules_internal.h"
#include "reader/station_fields.h"

// The trigger bits and LNA switches are the format's.
using namespace quarvel::format;

namespace {

// Reads the station blocks when needed; false when no block is available.
// Without a block there is no hardware type to judge, so nothing is said.
bool blockAvailable() { return quarvel_internal::selectedBlockOnDemand() != nullptr; }

// The selected block; only called once blockAvailable() said there is one.
const EVENTBODY& block() { return *quarvel_internal::selectedBlockOnDemand(); }

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

void notForOspa(const Origin& origin) {
  LogLine(llout1, origin) << "this trigger is not defined for ospa events!!";
}

void unknownType(const Origin& origin, int type) {
  ErrorLine(origin) << "unknown hardware type : " << type;
}

// The last columns of every predicate's decision: dummy hardware has no
// trigger kinds, and an unknown type is an error line for the predicates that
// report it (under their own origin) and silent for the others.
bool noTriggerOf(int type, const Origin& here, const Origin* unknownOrigin) {
  if (type == LS_OSPA) {
    notForOspa(here);
  } else if (unknownOrigin != nullptr) {
    unknownType(*unknownOrigin, type);
  }
  return false;
}

using quarvel_internal::FrenchTriggerInputs;

// Each value is written as the digit 1 or 0, the same in every base, so the
// line leaves the base of llout0 as it found it.
void frenchLine(const char* function, const FrenchTriggerInputs& in, const char* formula,
                bool result) {
  const auto digit = [](bool value) { return value ? '1' : '0'; };
  llout0 << std::endl;
  llout0 << function << " for French hardware: 1Wire = " << digit(in.oneWire)
         << ", lna1_on = " << digit(in.lna1On) << ", lna2_on = " << digit(in.lna2On) << " => "
         << formula << " = " << digit(result) << std::endl;
}

// The three T3 source predicates share their German test and their refusal.
bool germanT3Source(const Origin& origin, bool (*test)(const EVENTBODY&)) {
  if (getKovoEvbHardwareIsGerman()) return test(block());
  const char* const text =
      "this trigger is not yet implemented!! Use getKovoEvbIsExternalT3Trigger() meanwhile";
  ErrorLine(origin) << text;
  LogLine(llout0, origin) << text;
  return false;
}

}  // namespace

bool getKovoEvbIsSelfTriggered() {
  constexpr Origin here("getKovoEvbIsSelfTriggered");
  if (!blockAvailable()) return false;
  const int type = getKovoEvbHardwareType();
  switch (type) {
    case LS_HWNL:
    case LS_HWFR:
    case LS_HWDU:
      return quarvel_internal::blockSelfTriggered(block());
    default:
      return noTriggerOf(type, here, &here);
  }
}

bool getKovoEvbIsExternalElTrigger() {
  constexpr Origin here("getKovoEvbIsExternalElTrigger");
  // Its unknown-type line always named the function with its return type.
  constexpr Origin typed("bool getKovoEvbIsExternalElTrigger");
  if (!blockAvailable()) return false;
  const int type = getKovoEvbHardwareType();
  switch (type) {
    case LS_HWNL:
    case LS_HWDU:
      return quarvel_internal::blockExternalElTriggered(block());
    case LS_HWFR: {
      const FrenchTriggerInputs in = quarvel_internal::frenchTriggerInputs(block());
      const bool result = quarvel_internal::blockExternalElTriggered(block());
      frenchLine("getKovoEvbIsExternalElTrigger()", in, "_1wire_set && (lna1_on || lna2_on)",
                 result);
      return result;
    }
    default:
      return noTriggerOf(type, here, &typed);
  }
}

bool getKovoEvbIsCalibTrigger() {
  constexpr Origin here("getKovoEvbIsCalibTrigger");
  if (!blockAvailable()) return false;
  const int type = getKovoEvbHardwareType();
  switch (type) {
    case LS_HWNL:
      return quarvel_internal::blockCalibTriggered(block());
    case LS_HWFR: {
      const FrenchTriggerInputs in = quarvel_internal::frenchTriggerInputs(block());
      const bool result = quarvel_internal::blockCalibTriggered(block());
      frenchLine("getKovoEvbIsCalibTrigger()", in, "_1wire_set && !lna1_on && !lna2_on", result);
      return result;
    }
    default:  // German and unknown hardware have no calibration trigger
      return noTriggerOf(type, here, nullptr);
  }
}

bool getKovoEvbIsRandomTrigger() {
  constexpr Origin here("getKovoEvbIsRandomTrigger");
  // Its French and unknown-type lines always named the function with its
  // return type.
  constexpr Origin typed("bool getKovoEvbIsRandomTrigger");
  if (!blockAvailable()) return false;
  const int type = getKovoEvbHardwareType();
  switch (type) {
    case LS_HWNL:
    case LS_HWDU:
      return quarvel_internal::blockRandomTriggered(block());
    case LS_HWFR:
      LogLine(llout1, typed) << "no random trigger defined for French electronics!";
      return false;
    default:
      return noTriggerOf(type, here, &typed);
  }
}

bool getKovoEvbIsExternalT3Trigger() {
  constexpr Origin here("getKovoEvbIsExternalT3Trigger");
  if (!blockAvailable()) return false;
  const int type = getKovoEvbHardwareType();
  switch (type) {
    case LS_HWNL:
      ErrorLine(here) << "this trigger is not yet implemented for dutch electronics!!";
      return false;
    case LS_HWFR:
      LogLine(llout0, here) << "this trigger is not yet implemented for french electronics!!";
      return false;
    case LS_HWDU:
      return quarvel_internal::blockExternalT3Triggered(block());
    default:
      return noTriggerOf(type, here, nullptr);
  }
}

bool getKovoEvbIsExternalFDT3Trigger() {
  return germanT3Source("getKovoEvbIsExternalFDT3Trigger",
                        quarvel_internal::blockExternalFDT3Triggered);
}

bool getKovoEvbIsExternalGuiT3Trigger() {
  return germanT3Source("getKovoEvbIsExternalGuiT3Trigger",
                        quarvel_internal::blockExternalGuiT3Triggered);
}

bool getKovoEvbIsExternalSDT3Trigger() {
  return germanT3Source("getKovoEvbIsExternalSDT3Trigger",
                        quarvel_internal::blockExternalSDT3Triggered);
}
