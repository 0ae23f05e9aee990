// Component creation: a class identifier is looked up in the registry
// (HKEY_CLASSES_ROOT\CLSID\<clsid>), whose "InprocServer32" default value
// names the in-process server that makes its objects. Servers linked into
// the program announce themselves with RegisterInProcessServer; the registry
// decides whether a class is installed at all, so a test or an administrator
// can take a component away (or change how it registered) without touching
// the program. Apartment initialisation has nothing to do on this platform.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tlvv::platform {

using ComResult = int32_t;

constexpr ComResult kComOk = 0;
constexpr ComResult kComClassNotRegistered = static_cast<ComResult>(0x80040154u);  // REGDB_E_CLASSNOTREG
constexpr ComResult kComInvalidArgument = static_cast<ComResult>(0x80070057u);

// Makes an object of a class and asks it for interface iid, storing the
// reference in *ppObject. mapRegistration holds the values of the class's
// registry key, so a server can read how it was registered.
using InProcessFactory = ComResult (*)(const std::map<std::string, std::string>& mapRegistration,
                                       std::string_view iid, void** ppObject);

// Links a server name to its factory; a later call for the same name replaces it.
void RegisterInProcessServer(const std::string& strServerName, InProcessFactory fnFactory);

// The registry key of a class: "HKEY_CLASSES_ROOT\CLSID\<clsid>".
std::string ClassRegistryKey(const std::string& strClsid);

// kComClassNotRegistered when the class has no registry key, names no
// server, or names a server this program does not link.
ComResult CoCreateInstance(const std::string& strClsid, uint32_t nContext, std::string_view iid,
                           void** ppObject);

ComResult CoInitialize();
void CoUninitialize();

}  // namespace tlvv::platform
