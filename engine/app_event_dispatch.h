// Turns one event record into the callback it stands for.
#pragma once

#include "engine/app_event.h"

class IBrivonPlayerEvent;
class IBrivonKVREvent;

// Calls the operation of the record's type on the interface it belongs to;
// nothing when that interface is not set and for types without an
// operation. Relay records carry the fields the relay handler read; it
// posts none for a message that lacks what the callback needs.
void dispatch_app_event(const app_event& event, IBrivonPlayerEvent* player, IBrivonKVREvent* kvr);
