// A module for the module holder's tests, loaded by file name at run time.
#include "platform/core/export.h"

extern "C" ZARN_EXPORT int zelbase_test_sum(int a, int b, int c, int d) { return a + b + c + d; }
extern "C" ZARN_EXPORT const char* zelbase_test_name() { return "zelbase test module"; }
