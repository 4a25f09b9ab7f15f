// The account's provisioning values from the last channel configuration:
// the one-time-password service, the profile, the codec and server values
// and the minimum program version. One process-wide record; every parse
// resets it before it fills it, so nothing of an earlier configuration
// survives into the next. Readers on other threads take whole copies.
#pragma once

#include "platform/core/cstring.h"

struct ProvisionInfo {
  // Every field empty but the two options, which read "false". A parse
  // that reaches the provisioning part writes "off" for missing call modes.
  void Reset() { *this = ProvisionInfo(); }

  CString OTPURL;  // where the one-time-password requests go
  CString Token;   // non-empty: channels ask for a one-time address instead
  CString CRT;
  CString CRTAliasName;
  CString RemainingDaysForPasswordUpdate;
  CString UserName;
  CString Info;
  CString JobTitle;
  CString GroupName;
  CString RoleName;
  CString RoleTypeCode;
  CString Timestamp;
  CString KeepAlive;
  CString VAD;
  CString Codec;
  CString UserSearchURL;
  CString ServerVersion;
  CString MinAppVersion;
  CString Upgrade;  // "must": an out-of-date program may not go on
  CString UpgradeURL;
  CString GroupCall;
  CString DiscretListening;
  CString UCServerURL;
  CString UCServerURL_web;
  CString CustomSoundEnable = "false";
  CString TextChatEnable = "false";
};

// The process-wide record, read and replaced whole under a lock.
ProvisionInfo GetProvisionInfo();
void SetProvisionInfo(const ProvisionInfo& info);
