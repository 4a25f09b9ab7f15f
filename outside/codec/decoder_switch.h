// A decoder module that takes several kinds of input, each through its own
// engine: the first engine that accepts the connected type does the work.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "outside/codec/codec_engine.h"

namespace outside {

// Until configure has succeeded no engine is active: no output type is offered, and reset, process
// and drain do nothing.
class decoder_switch : public codec_engine {
 public:
  explicit decoder_switch(std::vector<std::unique_ptr<codec_engine>> engines) : engines_(std::move(engines)) {}

  HRESULT check_input(const CMediaType& mt) override {
    for (const auto& e : engines_)
      if (e->check_input(mt) == S_OK) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT configure(const CMediaType& mt) override {
    // Cleared first, so that a failed attempt does not leave the engine of an earlier connection
    // in charge.
    active_ = nullptr;
    for (const auto& e : engines_) {
      if (e->check_input(mt) != S_OK) continue;
      // The first engine to accept the type decides: if it cannot be configured, later ones are
      // not tried.
      if (e->configure(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
      active_ = e.get();
      return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT output_type(int position, CMediaType* mt) override {
    return active_ ? active_->output_type(position, mt) : VFW_S_NO_MORE_ITEMS;
  }
  long max_output_size() const override {
    long most = 0;
    // With no engine chosen yet, the largest size of them all is given, which covers whichever is
    // chosen later.
    for (const auto& e : engines_) most = std::max(most, e->max_output_size());
    return active_ ? active_->max_output_size() : most;
  }
  void reset() override {
    if (active_) active_->reset();
  }
  void process(const codec_input& in, std::vector<codec_unit>& out) override {
    if (active_) active_->process(in, out);
  }
  void drain(std::vector<codec_unit>& out) override {
    if (active_) active_->drain(out);
  }

 private:
  std::vector<std::unique_ptr<codec_engine>> engines_;
  // Points into engines_, which is not changed after construction.
  codec_engine* active_ = nullptr;
};

}  // namespace outside
