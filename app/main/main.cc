// Corvala, the push-to-talk desktop client: the application object and the
// entry point.
#include "app/main/main_app.h"

namespace {
CHalvexPCReceiverApp theApp;
}  // namespace

int main() { return platform::ui::run_application(); }
