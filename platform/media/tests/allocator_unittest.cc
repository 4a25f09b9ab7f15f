/*
 * Checks the memory allocator through its COM interface, from setting properties through commit
 * and buffer loan to decommit. Each test gets a fresh, unconfigured allocator from the fixture and
 * takes it through these states in order, since Commit needs sizes and GetBuffer needs a commit.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/media/allocator.h"

namespace {

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    CUnknown* a = CMemAllocator::CreateInstance(nullptr, &hr);
    // This query takes the first reference; alloc_ releases it when the fixture goes.
    ASSERT_EQ(a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&alloc_)), S_OK);
  }
  HRESULT Configure(long count, long size, long align = 1) {
    ALLOCATOR_PROPERTIES want{count, size, align, 0}, got{};
    return alloc_->SetProperties(&want, &got);
  }
  CComPtr<IMemAllocator> alloc_;
};

// Nothing is committed here, so one allocator can take every case in turn. Neither refused
// alignment, 0 or 3, is a power of two.
TEST_F(AllocatorTest, PropertiesAreCheckedBeforeUse) {
  struct Case {
    long count, size, align;
    HRESULT expected;
  } cases[] = {
      {2, 100, 1, S_OK},          {2, 100, 0, VFW_E_BADALIGN}, {2, 100, 3, VFW_E_BADALIGN},
      {-1, 100, 1, E_INVALIDARG}, {2, -5, 1, E_INVALIDARG},
  };
  for (const Case& c : cases) EXPECT_EQ(Configure(c.count, c.size, c.align), c.expected) << c.count << "/" << c.size;
}

TEST_F(AllocatorTest, CommitNeedsSizesAndRefusesHugePools) {
  EXPECT_EQ(alloc_->Commit(), VFW_E_SIZENOTSET);
  // 1024 buffers of 1 MiB make 1 GiB: SetProperties accepts that and only Commit refuses. The
  // failed commit leaves the allocator open to new properties.
  ASSERT_EQ(Configure(1024, 1024 * 1024), S_OK);
  EXPECT_EQ(alloc_->Commit(), E_OUTOFMEMORY);
  ASSERT_EQ(Configure(2, 16), S_OK);
  EXPECT_EQ(alloc_->Commit(), S_OK);
  EXPECT_EQ(Configure(4, 16), VFW_E_ALREADY_COMMITTED);
}

TEST_F(AllocatorTest, PoolIsFixedAndSamplesComeBackOnRelease) {
  ASSERT_EQ(Configure(2, 16), S_OK);
  ASSERT_EQ(alloc_->Commit(), S_OK);
  IMediaSample *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(alloc_->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(alloc_->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  // Both buffers are out, so without AM_GBF_NOWAIT this call would block the test.
  EXPECT_EQ(alloc_->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(a->GetSize(), 16);
  a->Release();
  EXPECT_EQ(alloc_->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  b->Release();
  c->Release();
}

TEST_F(AllocatorTest, DecommitWakesAThreadWaitingForABuffer) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(alloc_->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(alloc_->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  auto waiter = std::async(std::launch::async, [this] {
    IMediaSample* s = nullptr;
    return alloc_->GetBuffer(&s, nullptr, nullptr, 0);
  });
  // Still waiting after 50 ms shows that the call blocks instead of failing at once.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  alloc_->Decommit();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
  // The sample was held across Decommit and is released only now.
  held->Release();
}

TEST_F(AllocatorTest, SampleRefusesMoreDataThanItsBufferAndReportsTimes) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(alloc_->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(alloc_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(16), S_OK);
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t = 500;
  s->SetTime(&t, nullptr);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  // With no stop time given, GetTime reports start plus one: 500 + 1.
  EXPECT_EQ(stop, 501);
  REFERENCE_TIME e = 900;
  s->SetTime(&t, &e);
  EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(stop, 900);
  s->SetDiscontinuity(TRUE);
  EXPECT_EQ(s->IsDiscontinuity(), S_OK);
  // The pool has one buffer, so the next GetBuffer can only return this same one.
  s->Release();
  // A sample taken again starts clean.
  ASSERT_EQ(alloc_->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(s->GetActualDataLength(), 0);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  s->Release();
}

}  // namespace
