// CMediaType: an AM_MEDIA_TYPE that owns its format block.
#pragma once

#include "platform/media/types.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* major);
  CMediaType(const AM_MEDIA_TYPE& mt);  // NOLINT: copies like the original
  CMediaType(const CMediaType& mt);
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  CMediaType& operator=(const CMediaType& mt);
  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  HRESULT Set(const CMediaType& mt);
  HRESULT Set(const AM_MEDIA_TYPE& mt);
  BOOL IsValid() const { return majortype != GUID_NULL; }
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* t) { majortype = *t; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* t) { subtype = *t; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* t) { formattype = *t; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL on) { bTemporalCompression = on; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies the block in; false when memory runs out.
  BOOL SetFormat(const BYTE* format, ULONG length);
  // Makes room for a block of this size (zeroed), keeping nothing.
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* ReallocFormatBuffer(ULONG length);
  void ResetFormatBuffer();
  void InitMediaType();
  // True when this type is a match for the partial type (GUID_NULL fields
  // are wildcards).
  bool MatchesPartial(const CMediaType* partial) const;
  bool IsPartiallySpecified() const;
};
