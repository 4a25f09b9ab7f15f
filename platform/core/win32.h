// Everything of platform/core in one include.
#pragma once

#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/fatal.h"
#include "platform/core/folders.h"
#include "platform/core/ini.h"
#include "platform/core/mac.h"
#include "platform/core/module.h"
#include "platform/core/sync.h"
#include "platform/core/thread.h"
#include "platform/core/win32_types.h"
