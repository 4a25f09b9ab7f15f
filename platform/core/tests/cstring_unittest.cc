#include "platform/core/cstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Formatting gives the whole text whatever its length: texts that fit the
// formatter's small buffer, the ones at its edge and longer ones; appended
// texts keep what was there.
TEST(CStringTest, FormatGivesTheWholeTextAtAnyLength) {
  // "<" word "|7>" is four longer than the word: 507 and 508 put Format's
  // text at the buffer's edge, 511 and 512 put AppendFormat's there.
  for (const std::size_t length : {0u, 1u, 507u, 508u, 510u, 511u, 512u, 513u, 4000u}) {
    SCOPED_TRACE(length);
    const std::string word(length, 'x');
    CString s;
    s.Format("<%s|%d>", word.c_str(), 7);
    EXPECT_EQ("<" + word + "|7>", std::string(s.GetString()));
    s.AppendFormat("%s", word.c_str());
    EXPECT_EQ("<" + word + "|7>" + word, std::string(s.GetString()));
  }
}

}  // namespace
