// The names the tool gives the hardware types of station blocks, in its
// tables and on its command line.
#ifndef QUARVEL_TOOLS_HARDWARE_NAMES_H
#define QUARVEL_TOOLS_HARDWARE_NAMES_H

#include <map>
#include <string>

namespace quarvel_tool {

// german, dutch, french and dummy, with their hardware types; on input the
// old spelling ospa is taken for dummy as well.
const std::map<std::string, int>& hardwareTypes();
const std::map<std::string, int>& hardwareTypesOnInput();

// Name of a hardware type: one of the above, or unknown.
std::string hardwareName(int type);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_HARDWARE_NAMES_H
