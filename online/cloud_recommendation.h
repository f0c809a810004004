// online/cloud_recommendation: the ready pair from the maker's cloud settings, and the
// identity the program gives the maker's services (machine identifier, file version).
//
// FetchCloudRecommendation asks VokUtil's configuration client for the section
// "Tarnel.sysrepair.dnsopt"; when the section is usable its six keys fill a
// CloudRecommendation (an absent key gives an empty text). Runs on the optimization
// worker. MachineId comes from VokBase, else from the registry value "mid" under
// HKLM\SOFTWARE\Tarnel\Zunder; ExeFileVersion from the version block in the program file.
#pragma once

#include <string>

#include "components/include/vok_com.h"

namespace online {

struct CloudRecommendation {
    std::wstring optimizetext;
    std::wstring completetext;
    std::wstring first;
    std::wstring firstprovider;
    std::wstring second;
    std::wstring secondprovider;
};

inline constexpr const wchar_t* CloudSectionName = L"Tarnel.sysrepair.dnsopt";
inline constexpr const wchar_t* ConfigProductName = L"Tarnel";
inline constexpr const wchar_t* ConfigModuleName = L"sysrepair";
inline constexpr uint32_t ConfigSourceFlags = 2;
inline constexpr uint32_t ConfigTimeoutMs = 5000;

// The 220-byte record (layout in components/include/vok_com.h).
using ConfigRequest = vok::ConfigRequestBytes;
ConfigRequest MakeConfigRequest(const std::wstring& fileVersion);

// True when the section was read; the record may be partly filled after false.
bool FetchCloudRecommendation(CloudRecommendation* record);

// At most 127 characters, possibly empty.
std::wstring MachineId();
// "%d.%d.%d.%d" of the program file's version, empty without one.
std::wstring ExeFileVersion();

inline constexpr const wchar_t* MachineIdKey = L"SOFTWARE\\Tarnel\\Zunder";
inline constexpr const wchar_t* MachineIdValue = L"mid";

}  // namespace online
