// Where the tests find the programs: the shipped builds in bin/, and the
// copies on the failure-injection platform in test-bin/.
#pragma once
#include <string>

#include "process.h"

namespace testsupport {

inline const std::string TavishPath = BIN_DIR "/Tavish";
inline const std::string MurmelPath = BIN_DIR "/Murmel";
inline const std::string StandinPath = BIN_DIR "/horalux-standin";
inline const std::string PortsPath = BIN_DIR "/ports";
inline const std::string ArosReadmePath = BIN_DIR "/aros-readme";
inline const std::string TavishFaultsPath = TEST_BIN_DIR "/Tavish";
inline const std::string MurmelFaultsPath = TEST_BIN_DIR "/Murmel";

// Whether the program's file holds `cookie` between two zero bytes, where
// the system's version tools find it.
inline bool CarriesVersionCookie(const std::string& program, const std::string& cookie) {
    return ReadFile(program).find(std::string(1, '\0') + cookie + '\0') != std::string::npos;
}

}  // namespace testsupport
