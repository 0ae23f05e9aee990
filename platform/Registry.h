// A small registry: a tree of keys, each holding named string values, kept
// under PlatformRoot()/registry.ini and shared by every process on the
// machine. Key paths are backslash-separated ("HKEY_CLASSES_ROOT\CLSID\{..}")
// and compare without regard to letter case; the unnamed (default) value of
// a key has the empty name.
//
// Every operation reads the hive afresh and, when it changes something,
// replaces the hive file atomically under one machine-wide named mutex, so
// concurrent writers never lose each other's changes. Thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlvv::platform {

// Creates the key (and its parents) if needed. False with errno set when the
// hive cannot be read or written, or the path is empty or malformed.
bool RegistryCreateKey(const std::string& strKey);
bool RegistryKeyExists(const std::string& strKey);

// Sets a value, creating the key as needed.
bool RegistrySetValue(const std::string& strKey, const std::string& strName, const std::string& strValue);
// The value, or nullopt when the key or value is absent (or the hive unreadable).
std::optional<std::string> RegistryGetValue(const std::string& strKey, const std::string& strName);
// All values of a key (names as stored); empty when the key is absent.
std::map<std::string, std::string> RegistryGetValues(const std::string& strKey);

// Removing what is absent succeeds.
bool RegistryDeleteValue(const std::string& strKey, const std::string& strName);
// Removes the key with all keys below it.
bool RegistryDeleteKey(const std::string& strKey);

// Names of the keys directly below a key.
std::vector<std::string> RegistrySubKeys(const std::string& strKey);

}  // namespace tlvv::platform
