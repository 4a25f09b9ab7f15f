#include "platform/core/export.h"  // ZARN_EXPORT is defined there
