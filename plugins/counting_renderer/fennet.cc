/*
 * Implements a renderer without any effect: every call that can fail reports success, so the
 * caller carries on, while formats, samples and commands are neither looked at nor stored.
 */
#include "plugins/counting_renderer/fennet.h"

#include "plugins/interface/codes.h"

int Fennet::kind() { return MODULE_BRIDGE; }

bool Fennet::open(unsigned, const unsigned char*) { return true; }

// Any stream, any type: the bridge filters accept every connection.
bool Fennet::set_media_type(int, GUID, GUID, GUID, unsigned, const unsigned char*) { return true; }

bool Fennet::render_sample(int, std::int64_t, std::int64_t, unsigned, const unsigned char*, bool) { return true; }

bool Fennet::start(int, std::int64_t, std::int64_t, double) { return true; }

void Fennet::command(int, int, unsigned, const unsigned char*) {}
