// Turns one event record into the callback it stands for.
#pragma once

#include "engine/app_event.h"

class IBrivonPlayerEvent;
class IBrivonKVREvent;

// Calls the operation of the record's type on the interface it belongs to;
// nothing when that interface is not set, for types without an operation,
// and for relay records whose body does not hold its mandatory texts. Texts
// from a relay body reach the callback in the ANSI code page.
void dispatch_app_event(const app_event& event, IBrivonPlayerEvent* player, IBrivonKVREvent* kvr);
