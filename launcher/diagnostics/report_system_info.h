// The machine facts that travel with report records: the Windows version code and
// name, the local address, the memory figures, and the process-wide global fields.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/system_info.h"

namespace diagnostics {

class WCLogGlobals;

// Version code 0 to 13 for a reported major.minor pair (0 for any pair not known).
int GetOsVersionCode(unsigned major, unsigned minor);
// The code of the running system.
int GetOsVersionCode();

// The version code of the running system, fixed before the program's main routine.
extern int osVersionCode;

// "<name of the code> ServicePack : <service-pack text>".
std::wstring OsInfoText(int code, const std::wstring& servicePack);
std::wstring GetOsInfoText();

std::optional<std::string> GetLocalIpAddress();

// Appends the memory text of the "MemInfo = " context.
void AppendMemoryInfoText(std::wstring& text, const platform::MemoryStatus& status,
                          const platform::ProcessMemoryCounters& process, int versionCode);
void GetMemoryInfoText(std::wstring& text);

// Where the region code of the launcher options comes from; asked on every fill.
using RegionCodeSource = std::function<std::wstring()>;

// Inserts "Version", "NationCode", "IPAddress" and "OSInfo", keeping values already
// present.
void FillGlobalFields(WCLogGlobals& globals, const RegionCodeSource& regionCode);

}  // namespace diagnostics
