/*
 * Checks the COM layer under the media code: GUID text in narrow and wide form, the class table
 * behind CoCreateInstance, string ownership, and media types with their format blocks. The tests
 * share no fixture or state, so an object is created, checked and given back within one test body.
 * Return codes are mostly compared exactly, so a wrong failure code also fails a test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/com.h"
#include "platform/media/dshow.h"
#include "platform/media/guids.h"
#include "platform/media/media_type.h"

namespace {

TEST(GuidText, KnownIdentifiersPrintInRegistryForm) {
  struct Case {
    const GUID* guid;
    const char* text;
  } cases[] = {
      {&CLSID_DSoundRender, "{79376820-07D0-11CF-A24D-0020AFD79767}"},
      {&CLSID_VideoInputDeviceCategory, "{860BB310-5D01-11D0-BD3B-00A0C911CE86}"},
      {&CLSID_AudioInputDeviceCategory, "{33D9A762-90C8-11D0-BD43-00A0C911CE86}"},
      {&MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
      {&FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
      {&MEDIASUBTYPE_I420, "{30323449-0000-0010-8000-00AA00389B71}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::media::guid_to_string(*c.guid), c.text);
    GUID back{};
    ASSERT_TRUE(platform::media::guid_from_string(c.text, &back)) << c.text;
    EXPECT_TRUE(back == *c.guid) << c.text;
  }
}

TEST(GuidText, MalformedTextIsRefused) {
  // Apart from the empty string, an entry breaks one rule, such as missing braces, a digit too few
  // or a non-hex digit. The entry with its hyphen moved to the end still has 38 characters, so a
  // length check alone cannot catch it.
  const char* bad[] = {
      "",
      "79376820-07D0-11CF-A24D-0020AFD79767",
      "{79376820-07D0-11CF-A24D-0020AFD7976}",
      "{79376820-07D0-11CF-A24D-0020AFD797677}",
      "{7937682007D0-11CF-A24D-0020AFD79767-}",
      "{79376820-07D0-11CF-A24D-0020AFD7976G}",
      "{79376820+07D0-11CF-A24D-0020AFD79767}",
  };
  for (const char* text : bad) {
    GUID g{};
    EXPECT_FALSE(platform::media::guid_from_string(text, &g)) << text;
  }
}

TEST(GuidText, WideFormsRoundTrip) {
  OLECHAR buffer[39];
  EXPECT_EQ(StringFromGUID2(CLSID_InfTee, buffer, 39), 39);
  // The text takes 38 characters plus a terminator, so 38 is one short. The refused call must
  // leave the buffer alone, because the parse below still reads the text of the first call.
  EXPECT_EQ(StringFromGUID2(CLSID_InfTee, buffer, 38), 0);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(buffer, &back), S_OK);
  EXPECT_TRUE(back == CLSID_InfTee);
  EXPECT_EQ(CLSIDFromString(L"{nonsense}", &back), CO_E_CLASSSTRING);
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(CLSID_SystemClock, &text), S_OK);
  EXPECT_EQ(std::wstring(text), L"{E436EBB1-524F-11CE-9F53-0020AF0BA770}");
  CoTaskMemFree(text);
}

TEST(ClassTable, BuiltInClassesAnswerAndUnknownOnesAreNotRegistered) {
  const CLSID* classes[] = {&CLSID_FilterGraph, &CLSID_InfTee, &CLSID_SystemClock, &CLSID_SystemDeviceEnum,
                            &CLSID_CaptureGraphBuilder2, &CLSID_MemoryAllocator};
  for (const CLSID* clsid : classes) {
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK)
        << platform::media::guid_to_string(*clsid);
    ASSERT_NE(object, nullptr);
    // A count of zero shows that creation handed out exactly one reference and that nothing else
    // keeps the object alive.
    EXPECT_EQ(object->Release(), 0u);
  }
  const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  // Starts non-null so that the check below proves the failed call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

TEST(ClassTable, AskingForAnInterfaceTheClassLacksGivesNoInterface) {
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST(Bstr, KeepsLengthAndText) {
  BSTR s = SysAllocString(L"FriendlyName");
  EXPECT_EQ(SysStringLen(s), 12u);
  EXPECT_EQ(std::wstring(s), L"FriendlyName");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The VARIANT owns the string from here on: VariantClear frees it, so s must be neither freed
  // nor read afterwards.
  v.bstrVal = s;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

TEST(MediaTypeCopy, OwnsItsFormatBlock) {
  CMediaType a(&MEDIATYPE_Audio);
  WAVEFORMATEX wf{1, 2, 44100, 176400, 4, 16, 0};
  ASSERT_TRUE(a.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf));
  CMediaType b(a);
  ASSERT_NE(a.pbFormat, b.pbFormat);
  EXPECT_TRUE(a == b);
  // Writes through b alone. Were the block shared, a would change too and the two would still
  // compare equal.
  reinterpret_cast<WAVEFORMATEX*>(b.pbFormat)->nChannels = 1;
  EXPECT_FALSE(a == b);
  AM_MEDIA_TYPE* c = CreateMediaType(&a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->cbFormat, 18u);
  EXPECT_EQ(std::memcmp(c->pbFormat, &wf, 18), 0);
  DeleteMediaType(c);
}

TEST(MediaTypeCopy, BitmapSizeRoundsRowsToFourBytes) {
  struct Case {
    LONG width, height;
    WORD bits;
    DWORD size;
  } cases[] = {{320, 240, 24, 230400}, {640, 480, 24, 921600}, {3, 2, 24, 24}, {3, -2, 32, 24}, {1, 1, 8, 4}};
  // Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes, padded to 12, and two rows
  // give 24. A negative height means a top-down bitmap and counts by its absolute value: 12 x 2 =
  // 24.
  for (const Case& c : cases) {
    BITMAPINFOHEADER h{};
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biBitCount = c.bits;
    EXPECT_EQ(GetBitmapSize(&h), c.size) << c.width << "x" << c.height;
  }
}

}  // namespace

namespace {

// The audio renderer's class lives in the audio library, which this test
// program does not link: the class table loads it on first use.
TEST(ClassTable, AudioClassesLoadTheirLibraryOnDemand) {
  IBaseFilter* renderer = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                             reinterpret_cast<void**>(&renderer)),
            S_OK);
  // Asks the filter itself, which shows that the table created the requested class and not merely
  // some IBaseFilter.
  CLSID clsid{};
  EXPECT_EQ(renderer->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_DSoundRender);
  renderer->Release();
  EXPECT_TRUE(platform::media::class_registered(CLSID_MMDeviceEnumerator));
}

}  // namespace
