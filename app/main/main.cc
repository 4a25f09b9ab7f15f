// Corvala, the push-to-talk desktop client.
#include <cstdio>

int main() {
  std::fprintf(stderr, "Corvala: the main window is not built yet.\n");
  return 2;
}
