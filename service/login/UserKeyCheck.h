// The user-key part of a login with a user key: finding the user's key for
// the server name the client names, its expiry, the client's proof that it
// holds the key, and the password enciphered under it.
//
// Pure functions over the session's configuration; thread-safe as the
// store is.
#pragma once

#include <cstdint>
#include <string>

#include "wire/ChannelKey.h"

namespace tlvv {

class ConfigStore;

// The proof is the user's key enciphered under itself.
inline constexpr std::size_t kUserKeyProofSize = 16;

inline constexpr int32_t kReplyNoUserKey = 13010;
inline constexpr int32_t kReplyUserKeyExpired = 13011;
inline constexpr int32_t kReplyUserKeyMismatch = 13012;
inline constexpr char kNoUserKeyText[] =
    "The user does not have a key in server side. Please contact your system administrator.";
inline constexpr char kUserKeyExpiredText[] = "The key is expired. Please contact your system administrator.";
inline constexpr char kUserKeyMismatchText[] =
    "The key for encryption is different from the one on server side.";

// 0 with the proven key in keyOut, or the refusal's code (13010 no key for
// this user and server name, 13011 expired, 13012 the proof is not the
// stored key) with its text.
int32_t CheckUserKey(ConfigStore& config, const std::string& strUser, const std::string& strServer,
                     const std::string& strProof, ChannelKey& keyOut, std::string& strTextOut);

// The first nLength bytes of the deciphered password; strCiphered holds the
// padded bytes (a multiple of 8, at least nLength: the request parser saw
// to that). Throws std::bad_alloc.
std::string DecipherPassword(const ChannelKey& key, const std::string& strCiphered, int32_t nLength);

}  // namespace tlvv
