// The framework classes in one include, as the system's code expects them.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/afx_app.h"
#include "platform/ui/afx_controls.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/afx_types.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/dialog.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
