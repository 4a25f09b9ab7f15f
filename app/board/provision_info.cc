/*
 * Holds the record in a function-local static, built on first use even when several threads arrive
 * together.
 */
#include "app/board/provision_info.h"

#include "app/records/channel_records.h"

namespace {

SharedRecord<ProvisionInfo>& Shared() {
  static SharedRecord<ProvisionInfo> record;
  return record;
}

}  // namespace

ProvisionInfo GetProvisionInfo() { return Shared().Copy(); }
void SetProvisionInfo(const ProvisionInfo& info) { Shared().Assign(info); }
