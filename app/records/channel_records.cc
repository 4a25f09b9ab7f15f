/*
 * Resets a channel record by whole assignment, carrying one flag across.
 */
#include "app/records/channel_records.h"

void PTTChannelInfo::Reset() {
  const bool keep = configured;
  *this = PTTChannelInfo();
  configured = keep;
}
