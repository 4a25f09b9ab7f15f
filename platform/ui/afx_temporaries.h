// The wrappers a thread hands out for handles it does not own (what
// FromHandle and SelectObject return): one per handle, kept while the
// handle lives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

namespace platform::ui {

template <class Handle, class T>
class Temporaries {
 public:
  // The wrapper of `h`, made at its first use. Wrappers of handles that are
  // gone are dropped whenever the map has doubled since the last pass, so a
  // thread that runs for the whole program does not collect them, and a
  // thread that keeps many handles alive does not pass over all of them at
  // every look-up.
  template <class Alive>
  T& get(Handle h, Alive alive) {
    if (map_.size() >= prune_at_) {
      std::erase_if(map_, [&](const auto& e) { return !alive(e.first); });
      prune_at_ = std::max(kFirstPrune, 2 * map_.size());
    }
    auto& slot = map_[h];
    if (!slot) slot = std::make_unique<T>();
    return *slot;
  }
  std::size_t size() const { return map_.size(); }

 private:
  static constexpr std::size_t kFirstPrune = 64;
  std::map<Handle, std::unique_ptr<T>> map_;
  std::size_t prune_at_ = kFirstPrune;
};

}  // namespace platform::ui
