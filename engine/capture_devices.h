// The machine's capture devices by "FriendlyName" (ANSI code page), and the
// DirectShow filter of one device found by name or the default of its kind.
#pragma once

#include <string>
#include <vector>

#include "platform/media/dshow.h"

// Appends the name of every device of the category in enumeration order;
// false only when the system device enumerator cannot be made.
bool list_capture_devices(REFCLSID category, std::vector<std::string>& names);

// The device whose name equals name byte for byte, or with an empty name
// the category's default device; null when there is none.
CComPtr<IBaseFilter> find_capture_device(REFCLSID category, const std::string& name);
