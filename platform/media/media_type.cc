/*
 * Copies, frees, compares and edits media types, together with the format block and the pUnk
 * reference each one carries. The free functions do the ownership work and CMediaType builds on
 * them: Set runs FreeMediaType and then CopyMediaType, and the destructor runs FreeMediaType.
 * Blocks come from CoTaskMemAlloc, so a type can pass between the class and a plain AM_MEDIA_TYPE.
 * Code that changes pbFormat must keep cbFormat in step, because copying and comparing read that
 * many bytes.
 */
#include "platform/media/media_type.h"

#include <cstdlib>
#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  // Either field is enough to enter, because ReallocFormatBuffer(0) leaves a real block with
  // cbFormat 0. Clearing the fields makes a second call harmless.
  if (mt.cbFormat != 0 || mt.pbFormat) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
  }
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

// Only for a struct that itself came from CoTaskMemAlloc, as in CreateMediaType; an embedded one
// takes FreeMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  if (src->cbFormat != 0 && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      dst->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  } else {
    dst->cbFormat = 0;
    dst->pbFormat = nullptr;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, src))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

DWORD GetBitmapSize(const BITMAPINFOHEADER* h) {
  if (!h) return 0;
  // Rows are padded to 32 bits; the height's sign only tells the direction.
  std::uint64_t row = ((static_cast<std::uint64_t>(h->biWidth < 0 ? -static_cast<std::int64_t>(h->biWidth)
                                                                   : h->biWidth) *
                            h->biBitCount +
                        31) /
                       32) *
                      4;
  std::uint64_t rows = h->biHeight < 0 ? -static_cast<std::int64_t>(h->biHeight) : h->biHeight;
  std::uint64_t size = row * rows;
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* major) {
  InitMediaType();
  majortype = *major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) {
  InitMediaType();
  Set(mt);
}

CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE() {
  InitMediaType();
  Set(mt);
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  Set(mt);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt) {
  Set(mt);
  return *this;
}

bool CMediaType::operator==(const CMediaType& o) const {
  return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype &&
         cbFormat == o.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& mt) { return Set(static_cast<const AM_MEDIA_TYPE&>(mt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
  if (&mt == this) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &mt);
  // A failed copy has not taken its own reference on pUnk, so the fields are zeroed here rather
  // than released.
  if (FAILED(hr)) InitMediaType();
  return hr;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) {
  if (length && !format) return FALSE;
  // The source must not lie in this object's own block, which is zeroed or freed here before the
  // copy. Length 0 drops the block and still succeeds.
  if (!AllocFormatBuffer(length) && length) return FALSE;
  if (length) std::memcpy(pbFormat, format, length);
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (cbFormat == length && pbFormat) {
    std::memset(pbFormat, 0, length);
    return pbFormat;
  }
  ResetFormatBuffer();
  if (length == 0) return nullptr;
  pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!pbFormat) return nullptr;
  std::memset(pbFormat, 0, length);
  cbFormat = length;
  return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
  // On failure the old block is still in place, unlike in AllocFormatBuffer. Growing from 40 to 48
  // bytes keeps the 40 and leaves 8 zeros.
  if (!block) return nullptr;
  std::memset(block, 0, length);
  if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return block;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

bool CMediaType::MatchesPartial(const CMediaType* p) const {
  if (p->majortype != GUID_NULL && p->majortype != majortype) return false;
  if (p->subtype != GUID_NULL && p->subtype != subtype) return false;
  if (p->formattype != GUID_NULL) {
    // Once a format type is named, the format block has to match byte for byte as well.
    if (p->formattype != formattype || p->cbFormat != cbFormat) return false;
    if (cbFormat && std::memcmp(p->pbFormat, pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

bool CMediaType::IsPartiallySpecified() const {
  // The subtype does not count, so a type with a GUID_NULL subtype can still be taken as complete
  // by CBasePin::Connect.
  return majortype == GUID_NULL || formattype == GUID_NULL;
}
