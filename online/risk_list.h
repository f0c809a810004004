// online/risk_list: the risky-server test over the cloud engine's list.
//
// Start-up loads the cloud engine (probehub/Ferrite3 in the product folder). The list of
// patterns is fetched from the engine at the first test that finds it empty and kept
// for the process; every test runs on the user-interface thread, so it has no lock.
//
// A pattern is an address (equal text), a range "low-high" (split at the first '-',
// inclusive), or a prefix ending in '*'. Addresses compare as unsigned numbers in host
// order, read with the classic address-text parser (short forms a.b.c and a.b too). A
// prefix of one to three whole parts ("10.1.*") covers every address below it
// (10.1.0.0 to 10.1.255.255); any other prefix gets "0" and "255" appended as its bounds.
// A bound or an address that does not parse as an address matches nothing.
#pragma once

#include <string>
#include <vector>

#include "components/include/vok_com.h"
#include "platform/process/module.h"

namespace online {

inline constexpr const char* CloudEnginePath = "..\\..\\probehub\\Ferrite3.dll";

struct RiskList {
    std::vector<std::string> patterns;
    platform::Module module;
    vok::EngCreateObjectFunction engCreateObject = nullptr;
    bool available = false;
};

// The process-wide list; released at exit.
RiskList& ProcessRiskList();

// Start-up: loads the cloud engine from its place beside the program, or from path.
bool LoadCloudEngine();
bool LoadCloudEngine(const std::string& path);

// Fetches the list from the engine; leaves it empty when the engine cannot give it.
void LoadRiskList();

bool IsRiskyServer(const std::string& address);
bool MatchesAddressPattern(const std::string& pattern, const std::string& address);

}  // namespace online
