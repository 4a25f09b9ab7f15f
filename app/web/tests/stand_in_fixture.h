// One discovery stand-in per test process, trusted through its test CA.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/web/wininet.h"
#include "tests/peers/discovery_stand_in_process.h"

namespace corvala_web_test {

class StandInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<peers::DiscoveryStandInProcess>(DISCOVERY_SCRIPT, 120,
                                                               std::vector<std::string>{"--slow-seconds", "30"});
    ASSERT_GT(server_->port(), 0);
    platform::web::set_ca_file(server_->ca_file());
  }
  static void TearDownTestSuite() {
    platform::web::set_ca_file("");
    server_.reset();
  }
  // Valid between SetUpTestSuite and TearDownTestSuite; outside them server_ is null.
  static int port() { return server_->port(); }

  // Inline, so several test sources can include this header without a separate definition.
  static inline std::unique_ptr<peers::DiscoveryStandInProcess> server_;
};

}  // namespace corvala_web_test
