// Where the tests find the programs: the shipped builds in bin/, and the
// copies on the failure-injection platform in test-bin/.
#pragma once
#include <string>

namespace testsupport {

inline const std::string TavishPath = BIN_DIR "/Tavish";
inline const std::string MurmelPath = BIN_DIR "/Murmel";
inline const std::string StandinPath = BIN_DIR "/horalux-standin";
inline const std::string PortsPath = BIN_DIR "/ports";
inline const std::string TavishFaultsPath = TEST_BIN_DIR "/Tavish";
inline const std::string MurmelFaultsPath = TEST_BIN_DIR "/Murmel";

}  // namespace testsupport
