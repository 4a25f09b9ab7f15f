// The stand-ins the tests of the real program start: the relay with one
// scripted talker on channel 100 (talker2, "Dispatch 2"; its schedule
// starts in an hour, so it talks only when told to) and the discovery
// service pointing at that relay; and what the relay says of members.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/peers/discovery_stand_in_process.h"
#include "tests/peers/relay_stand_in_process.h"

namespace corvala::main_road {

// The relay for `seconds`, with more arguments after the talker's; port()
// is 0 when it did not come up.
inline std::unique_ptr<peers::RelayStandInProcess> StartTalkerRelay(const char* program, int seconds,
                                                                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"--talker-channel", "100", "--talker-id", "talker2", "--talker-name", "Dispatch 2",
                                "--talker-schedule", "3600:1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<peers::RelayStandInProcess>(program, seconds, args, peers::kStandInStartMs, true);
}

// The discovery service for `seconds`, handing out the relay on
// `relay_port`, with more arguments; port() is 0 when it did not come up.
inline std::unique_ptr<peers::DiscoveryStandInProcess> StartDiscovery(const char* program, int seconds,
                                                                      int relay_port,
                                                                      const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"--relay-port", std::to_string(relay_port)};
  args.insert(args.end(), extra.begin(), extra.end());
  return std::make_unique<peers::DiscoveryStandInProcess>(program, seconds, args);
}

// Whether `user` is a member of `channel` at the relay.
inline bool RelayHasMember(peers::RelayStandInProcess& relay, const std::string& channel, const std::string& user) {
  const std::string line = relay.Control("members " + channel) + " ";
  return line.find(" " + user + " ") != std::string::npos;
}

}  // namespace corvala::main_road
