// The enumerators the graph hands out (pins, filters, media types) are all
// snapshots: a list taken when the enumerator is made, walked with Next,
// Skip, Reset and Clone. One template serves them; a traits class says how
// an item is held, handed out and let go.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "platform/media/com_object.h"

namespace platform::media {

// Traits for lists of COM objects: the snapshot holds one reference per item
// and every item handed out carries a new one.
template <typename I, const IID& Iid>
struct ComItemTraits {
  using Item = I*;
  using Out = I*;
  static const IID& iid() { return Iid; }
  static Out hand_out(const Item& item) {
    item->AddRef();
    return item;
  }
  static Item duplicate(const Item& item) {
    item->AddRef();
    return item;
  }
  static void let_go(Item& item) { item->Release(); }
};

template <typename Enum, typename Traits>
class CEnumSnapshot final : public ComObject<Enum> {
 public:
  using Item = typename Traits::Item;
  using Out = typename Traits::Out;

  // Takes over the items (and, for COM items, the references they carry).
  explicit CEnumSnapshot(std::vector<Item> items) : items_(std::move(items)) {}
  ~CEnumSnapshot() {
    for (Item& item : items_) Traits::let_go(item);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return this->Answer(riid, Traits::iid(), ppv); }
  HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = Traits::hand_out(items_[pos_++]);
      if (!out[n]) break;  // an item that could not be copied out
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (pos_ + count > items_.size()) {
      pos_ = items_.size();
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** copy) override {
    if (!copy) return E_POINTER;
    std::vector<Item> items;
    items.reserve(items_.size());
    for (const Item& item : items_) items.push_back(Traits::duplicate(item));
    auto* c = new CEnumSnapshot(std::move(items));
    c->pos_ = pos_;
    c->AddRef();
    *copy = c;
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  std::size_t pos_ = 0;
};

}  // namespace platform::media
