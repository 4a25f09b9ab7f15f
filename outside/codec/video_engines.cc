/*
 * Compresses raw RGB or I420 frames and decompresses video into I420, with libavcodec doing the
 * coding and libswscale the pixel formats. In both engines configure checks the media type, copies
 * out what the codec needs and calls open; until that succeeds, output_type, process and drain
 * give nothing. process feeds one input to the codec context and receive takes out whatever is
 * ready, which may be no unit or several. The encoder puts its codec headers into the output type
 * as counted entries, the layout the decoder's configure reads back.
 */
#include "outside/codec/video_engines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "outside/codec/media_ids.h"

namespace outside {

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
constexpr int kMaxSide = 4096;
// The header bytes start at this member, inside the struct, so a valid block may be shorter than
// sizeof(MPEG2VIDEOINFO).
constexpr std::size_t kSequenceHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

// The bitmap header of a video type, after checking the block's length.
const BITMAPINFOHEADER* bitmap_of(const CMediaType& mt) {
  if (!mt.pbFormat) return nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (mt.formattype == FORMAT_MPEG2Video && mt.cbFormat >= kSequenceHeaderOffset) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    // The length comes from the block itself, so it is held against the block's real size here;
    // the decoder's configure reads that many bytes without checking again.
    if (kSequenceHeaderOffset + static_cast<std::size_t>(info->cbSequenceHeader) > mt.cbFormat) return nullptr;
    return &info->hdr.bmiHeader;
  }
  return nullptr;
}

// Call only after bitmap_of has accepted the type: nothing is checked here, and any format other
// than FORMAT_VideoInfo is read as MPEG2VIDEOINFO.
REFERENCE_TIME frame_time_of(const CMediaType& mt) {
  if (mt.formattype == FORMAT_VideoInfo) return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
  return reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat)->hdr.AvgTimePerFrame;
}

// A negative height marks a top-down picture, so both signs are bounded. The limit also keeps the
// size sums in int: 4096 * 4096 * 5, the largest product in convert, is 83886080.
bool size_ok(const BITMAPINFOHEADER* b) {
  return b->biWidth > 0 && b->biWidth <= kMaxSide && b->biHeight != 0 && b->biHeight <= kMaxSide &&
         b->biHeight >= -kMaxSide;
}

// Copied bytewise because an entry may start at an odd address. The byte order is the machine's
// own, as in put16.
std::uint16_t read16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void put16(std::vector<std::uint8_t>& out, std::size_t value) {
  auto v = static_cast<std::uint16_t>(value);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + 2);
}

// Entries of a 16-bit count, then per entry a 16-bit length and the bytes;
// an entry that runs past the end ends the list.
std::vector<std::vector<std::uint8_t>> read_entries(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> entries;
  if (size < 2) return entries;
  std::size_t count = read16(data), pos = 2;
  for (std::size_t i = 0; i < count && pos + 2 <= size; ++i) {
    std::size_t length = read16(data + pos);
    pos += 2;
    // Compared with what is left rather than by adding to pos. In 9 bytes with a first length of
    // 3, pos goes 2, 4, 7, then 9 after the second length, which may therefore only be 0. Entries
    // read before a bad one are kept.
    if (length > size - pos) break;
    entries.emplace_back(data + pos, data + pos + length);
    pos += length;
  }
  return entries;
}

// biSizeImage stays as it was, and biSize covers the bare header; callers that append data or know
// the image size adjust these afterwards.
void set_video_header(BITMAPINFOHEADER& b, int width, int height, DWORD compression, WORD bits) {
  b.biSize = sizeof(BITMAPINFOHEADER);
  b.biWidth = width;
  b.biHeight = height;
  b.biPlanes = 1;
  b.biBitCount = bits;
  b.biCompression = compression;
}

}  // namespace

// Searches for 00 00 01; a four-byte start code matches from its second byte, and its first zero
// is trimmed off the unit before. Bytes ahead of the first start code are dropped. For example 00
// 00 00 01 67 42 00 00 01 68 gives the units 67 42 and 68.
std::vector<std::vector<std::uint8_t>> split_annex_b(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::uint8_t>> units;
  std::size_t i = 0, start = std::string::npos;
  auto close = [&](std::size_t end) {
    if (start != std::string::npos && end > start) {
      while (end > start && data[end - 1] == 0) --end;  // trailing zeros belong to the next start code
      // Tested again after the trimming: a unit of nothing but zeros is left out, so no returned
      // unit is empty.
      if (end > start) units.emplace_back(data + start, data + end);
    }
  };
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // No start code follows the last unit, so the end of the data closes it.
  close(size);
  return units;
}

// ------------------------------------------------------------------ encoder

video_encoder_engine::video_encoder_engine(const video_encoder_setup& setup, const codec_options& options)
    : setup_(setup), options_(options) {}

// The scaler context is a raw pointer and must be freed by hand; null, for an engine never
// configured, is accepted.
video_encoder_engine::~video_encoder_engine() { sws_freeContext(sws_); }

HRESULT video_encoder_engine::check_input(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* b = bitmap_of(mt);
  // Both sides must be even because 4:2:0 colour planes are half as wide and half as high; process
  // works out the plane addresses from that.
  if (!b || !size_ok(b) || b->biWidth % 2 || b->biHeight % 2) return VFW_E_TYPE_NOT_ACCEPTED;
  if (mt.subtype == MEDIASUBTYPE_RGB24 && b->biBitCount == 24) return S_OK;
  if (mt.subtype == MEDIASUBTYPE_RGB32 && b->biBitCount == 32) return S_OK;
  if (mt.subtype == kSubtypeI420 && b->biBitCount == 12) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT video_encoder_engine::configure(const CMediaType& mt) {
  if (check_input(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* b = bitmap_of(mt);
  width_ = b->biWidth;
  height_ = std::abs(b->biHeight);
  bool rgb = mt.subtype != kSubtypeI420;
  // An RGB bitmap with a positive height stores its bottom row first. I420 is read top-down
  // whatever the sign.
  bottom_up_ = rgb && b->biHeight > 0;
  // Windows RGB bitmaps store blue first, hence the BGR formats; the fourth byte of RGB32 is
  // ignored.
  source_format_ = mt.subtype == MEDIASUBTYPE_RGB24 ? AV_PIX_FMT_BGR24
                   : mt.subtype == MEDIASUBTYPE_RGB32 ? AV_PIX_FMT_BGR0
                                                       : AV_PIX_FMT_YUV420P;
  // RGB rows are padded to four bytes: 322 pixels at 24 bits are 966 bytes, and (7728 + 31) / 32 *
  // 4 gives 968. I420 rows are taken without padding.
  source_stride_ = rgb ? ((width_ * b->biBitCount + 31) / 32) * 4 : width_;
  source_bytes_ = rgb ? source_stride_ * height_ : width_ * height_ * 3 / 2;
  REFERENCE_TIME t = frame_time_of(mt);
  // The option wins, then the type's frame time, then 10. A frame time of 400000 gives 25 frames a
  // second.
  fps_ = options_.fps > 0 ? options_.fps : t > 0 ? static_cast<float>(kUnitsPerSecond) / static_cast<float>(t) : 10.0f;
  // Also keeps the later divisions by fps_ away from zero.
  fps_ = std::clamp(fps_, 1.0f, 120.0f);
  DWORD rate = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->dwBitRate;
  // A rate from the type counts only between 8000 and 20000000; otherwise 128000 is used.
  bit_rate_ = options_.bit_rate > 0 ? options_.bit_rate : (rate >= 8000 && rate <= 20000000 ? rate : 128000);
  return open() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool video_encoder_engine::open() {
  // The old context goes first and the new one is stored only at the end, so after a failure ctx_
  // is null and the other methods do nothing.
  ctx_.reset();
  used_ = false;
  last_pts_ = -1;
  next_due_ = 0;
  const AVCodec* codec = avcodec_find_encoder_by_name(setup_.codec);
  if (!codec) return false;
  codec_context_ptr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  bool jpeg = setup_.subtype == kSubtypeMjpg;
  ctx->width = width_;
  ctx->height = height_;
  // Time stamps are in milliseconds; process and receive convert with a factor of 10000 from and
  // to 100 ns units.
  ctx->time_base = AVRational{1, 1000};
  ctx->framerate = AVRational{static_cast<int>(std::lround(fps_ * 1000)), 1000};
  ctx->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  ctx->bit_rate = bit_rate_;
  ctx->gop_size = options_.key_interval > 0 ? options_.key_interval : 10;
  // Without B-frames packets leave in the order the frames came in, so their time stamps keep
  // rising.
  ctx->max_b_frames = 0;
  ctx->thread_count = 1;
  // Makes the encoder put its headers in extradata. The parameter sets below are taken from there,
  // so without this flag there might be none to send or describe.
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  if (setup_.subtype == kSubtypeAvc1) av_dict_parse_string(&opts, "preset=ultrafast:tune=zerolatency:profile=baseline", "=", ":", 0);
  int r = avcodec_open2(ctx.get(), codec, &opts);
  // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
  // and on failure.
  av_dict_free(&opts);
  if (r < 0) return false;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return false;
  frame_->width = width_;
  frame_->height = height_;
  frame_->format = ctx->pix_fmt;
  if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;
  // A new configure may bring another size or source format, so the scaler is made afresh.
  sws_freeContext(sws_);
  sws_ = sws_getContext(width_, height_, static_cast<AVPixelFormat>(source_format_), width_, height_, ctx->pix_fmt,
                        SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  extradata_.assign(ctx->extradata, ctx->extradata + std::max(0, ctx->extradata_size));
  parameter_sets_.clear();
  if (setup_.subtype == kSubtypeAvc1) {
    for (auto& nal : split_annex_b(extradata_.data(), extradata_.size())) {
      // The low five bits are the NAL type: 0x67 gives 7, a sequence parameter set, and 0x68 gives
      // 8, a picture parameter set. Other units in the extradata are left out.
      int type = nal.empty() ? 0 : nal[0] & 0x1F;
      if (type == 7 || type == 8) parameter_sets_.push_back(std::move(nal));
    }
  }
  ctx_ = std::move(ctx);
  return true;
}

// A count, then each set after its length, as read_entries expects: sets of 10 and 4 bytes give 2
// + 2 + 10 + 2 + 4 = 20 bytes.
std::vector<std::uint8_t> video_encoder_engine::sequence_header() const {
  std::vector<std::uint8_t> header;
  put16(header, parameter_sets_.size());
  for (const auto& set : parameter_sets_) {
    put16(header, set.size());
    header.insert(header.end(), set.begin(), set.end());
  }
  return header;
}

HRESULT video_encoder_engine::output_type(int position, CMediaType* mt) {
  if (!ctx_ || position > 0) return VFW_S_NO_MORE_ITEMS;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&setup_.subtype);
  mt->SetVariableSize();
  mt->SetTemporalCompression(TRUE);
  auto frame_time = static_cast<REFERENCE_TIME>(kUnitsPerSecond / fps_);
  RECT rect{0, 0, width_, height_};
  if (setup_.subtype == kSubtypeAvc1) {
    std::vector<std::uint8_t> header = sequence_header();
    std::vector<std::uint8_t> block(sizeof(MPEG2VIDEOINFO) + header.size(), 0);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    info->hdr.rcSource = info->hdr.rcTarget = rect;
    info->hdr.dwBitRate = static_cast<DWORD>(bit_rate_);
    info->hdr.AvgTimePerFrame = frame_time;
    info->hdr.dwPictAspectRatioX = static_cast<DWORD>(width_);
    info->hdr.dwPictAspectRatioY = static_cast<DWORD>(height_);
    set_video_header(info->hdr.bmiHeader, width_, height_, fourcc('A', 'V', 'C', '1'), 0);
    info->cbSequenceHeader = static_cast<DWORD>(header.size());
    // Bytes 1 and 3 of the sequence parameter set hold profile and level: 67 42 C0 1E gives 66 and
    // 30. Four bytes are needed to read them.
    if (!parameter_sets_.empty() && parameter_sets_[0].size() >= 4) {
      info->dwProfile = parameter_sets_[0][1];
      info->dwLevel = parameter_sets_[0][3];
    }
    info->dwFlags = 4;
    // The header overlays the struct's own trailing member; the block was sized for the whole
    // struct plus the header, so it fits.
    std::memcpy(block.data() + kSequenceHeaderOffset, header.data(), header.size());
    mt->SetFormatType(&FORMAT_MPEG2Video);
    mt->SetFormat(block.data(), static_cast<ULONG>(block.size()));
    return S_OK;
  }
  std::vector<std::uint8_t> extra;
  // The MPEG-4 header travels as a list of one entry, from which the decoder's configure takes
  // entry 0.
  if (setup_.subtype == kSubtypeMp4v && !extradata_.empty()) {
    put16(extra, 1);
    put16(extra, extradata_.size());
    extra.insert(extra.end(), extradata_.begin(), extradata_.end());
  }
  std::vector<std::uint8_t> block(sizeof(VIDEOINFOHEADER) + extra.size(), 0);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
  vih->rcSource = vih->rcTarget = rect;
  vih->dwBitRate = static_cast<DWORD>(bit_rate_);
  vih->AvgTimePerFrame = frame_time;
  bool jpeg = setup_.subtype == kSubtypeMjpg;
  set_video_header(vih->bmiHeader, width_, height_, jpeg ? fourcc('M', 'J', 'P', 'G') : fourcc('X', 'V', 'I', 'D'),
                   jpeg ? 16 : 0);
  // biSize has to cover the bytes that follow the bitmap header as well.
  vih->bmiHeader.biSize += static_cast<DWORD>(extra.size());
  if (!extra.empty()) std::memcpy(block.data() + sizeof(VIDEOINFOHEADER), extra.data(), extra.size());
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return S_OK;
}

long video_encoder_engine::max_output_size() const { return width_ * height_ * 2 + 65536; }

// An encoder that has taken frames is reopened, which drops what it holds and makes the next
// picture start a new stream. An unused one is kept, and only the time state is cleared.
void video_encoder_engine::reset() {
  if (used_ && ctx_) open();
  next_due_ = 0;
  last_pts_ = -1;
}

void video_encoder_engine::process(const codec_input& in, std::vector<codec_unit>& out) {
  if (!ctx_ || in.size < static_cast<std::size_t>(source_bytes_)) return;
  // The limit is atomic and is read once, so the test and the division below see the same value.
  float limit = rate_limit_;
  if (limit > 0 && in.has_time) {
    // A lower frame rate than the device gives: frames that come before
    // their turn are left out.
    if (in.start + 1000 < next_due_) return;
    // At a limit of 10 the step is 1000000. From starts 0, 333333, 666666 and 999999 the first and
    // last pass; the slack of 1000 saves the last from rounding. After a gap the due time moves up
    // to the frame's start, so missed turns do not pile up.
    next_due_ = std::max(next_due_ + static_cast<REFERENCE_TIME>(kUnitsPerSecond / limit), in.start);
  }
  // The encoder may still hold a reference to the last picture's buffer; this gives the frame its
  // own before it is overwritten.
  if (av_frame_make_writable(frame_.get()) < 0) return;
  const std::uint8_t* planes[4] = {};
  int strides[4] = {};
  if (source_format_ == AV_PIX_FMT_YUV420P) {
    planes[0] = in.data;
    planes[1] = in.data + width_ * height_;
    planes[2] = planes[1] + width_ * height_ / 4;
    strides[0] = width_;
    strides[1] = strides[2] = width_ / 2;
  } else if (bottom_up_) {
    // Begins at the last row in memory and steps backwards, which turns the picture upright
    // without a copy.
    planes[0] = in.data + source_stride_ * (height_ - 1);
    strides[0] = -static_cast<int>(source_stride_);
  } else {
    planes[0] = in.data;
    strides[0] = static_cast<int>(source_stride_);
  }
  sws_scale(sws_, planes, strides, 0, height_, frame_->data, frame_->linesize);
  std::int64_t pts = in.has_time ? in.start / 10000 : last_pts_ + 1;
  // Encoders want rising time stamps: two frames both at 40 ms go in as 40 and 41.
  if (pts <= last_pts_) pts = last_pts_ + 1;
  last_pts_ = pts;
  frame_->pts = pts;
  if (avcodec_send_frame(ctx_.get(), frame_.get()) < 0) return;
  used_ = true;
  receive(out);
}

void video_encoder_engine::receive(std::vector<codec_unit>& out) {
  // A nonzero result ends the loop, be it a need for more input, the end of a drain or an error.
  while (avcodec_receive_packet(ctx_.get(), packet_.get()) == 0) {
    codec_unit unit;
    bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    if (key && setup_.subtype == kSubtypeAvc1) {
      // Parameter sets travel with every key frame, so a receiver can
      // start at any of them.
      for (const auto& set : parameter_sets_) {
        unit.bytes.insert(unit.bytes.end(), kStartCode, kStartCode + 4);
        unit.bytes.insert(unit.bytes.end(), set.begin(), set.end());
      }
    }
    unit.bytes.insert(unit.bytes.end(), packet_->data, packet_->data + packet_->size);
    unit.start = packet_->pts * 10000;
    unit.stop = unit.start + static_cast<REFERENCE_TIME>(kUnitsPerSecond / fps_);
    unit.sync_point = key;
    av_packet_unref(packet_.get());
    out.push_back(std::move(unit));
  }
}

void video_encoder_engine::drain(std::vector<codec_unit>& out) {
  if (!ctx_ || !used_) return;
  // A null frame ends the stream, and the encoder takes no more frames after it; used_ stays true,
  // so the next reset reopens it.
  if (avcodec_send_frame(ctx_.get(), nullptr) == 0) receive(out);
}

// ------------------------------------------------------------------ decoder

video_decoder_engine::video_decoder_engine(std::vector<video_decoder_entry> entries) : entries_(std::move(entries)) {}

video_decoder_engine::~video_decoder_engine() { sws_freeContext(sws_); }

const video_decoder_entry* video_decoder_engine::find(const GUID& subtype) const {
  for (const auto& e : entries_)
    if (e.subtype == subtype) return &e;
  return nullptr;
}

HRESULT video_decoder_engine::check_input(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video || !find(mt.subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* b = bitmap_of(mt);
  // A side of 1 would become 0 when configure rounds it down to even.
  if (!b || !size_ok(b) || std::abs(b->biHeight) < 2 || b->biWidth < 2) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT video_decoder_engine::configure(const CMediaType& mt) {
  if (check_input(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* b = bitmap_of(mt);
  // Points into entries_, which is not changed after construction.
  entry_ = find(mt.subtype);
  // I420 halves both sides for its colour planes.
  width_ = b->biWidth & ~1;
  height_ = std::abs(b->biHeight) & ~1;
  frame_time_ = frame_time_of(mt);
  extradata_.clear();
  if (mt.formattype == FORMAT_MPEG2Video) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    // Each counted entry becomes a start code and its bytes, the Annex B form.
    for (const auto& set : read_entries(mt.pbFormat + kSequenceHeaderOffset, info->cbSequenceHeader)) {
      extradata_.insert(extradata_.end(), kStartCode, kStartCode + 4);
      extradata_.insert(extradata_.end(), set.begin(), set.end());
    }
  } else if (mt.subtype == kSubtypeMp4v && mt.cbFormat > sizeof(VIDEOINFOHEADER)) {
    auto entries = read_entries(mt.pbFormat + sizeof(VIDEOINFOHEADER), mt.cbFormat - sizeof(VIDEOINFOHEADER));
    if (!entries.empty()) extradata_ = entries[0];
  }
  return open() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool video_decoder_engine::open() {
  ctx_.reset();
  used_ = false;
  const AVCodec* codec = avcodec_find_decoder_by_name(entry_->codec);
  if (!codec) return false;
  codec_context_ptr ctx(avcodec_alloc_context3(codec));
  if (!ctx) return false;
  ctx->width = width_;
  ctx->height = height_;
  ctx->thread_count = 1;
  // Must come before avcodec_open2, since decoders read their extradata while opening.
  if (!set_extradata(ctx.get(), extradata_)) return false;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return false;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return false;
  ctx_ = std::move(ctx);
  return true;
}

HRESULT video_decoder_engine::output_type(int position, CMediaType* mt) {
  if (!ctx_ || position > 0) return VFW_S_NO_MORE_ITEMS;
  VIDEOINFOHEADER vih{};
  vih.rcSource = vih.rcTarget = RECT{0, 0, width_, height_};
  vih.AvgTimePerFrame = frame_time_;
  set_video_header(vih.bmiHeader, width_, height_, fourcc('I', '4', '2', '0'), 12);
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(width_ * height_ * 3 / 2);
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&kSubtypeI420);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  mt->SetSampleSize(vih.bmiHeader.biSizeImage);
  mt->SetTemporalCompression(FALSE);
  return S_OK;
}

void video_decoder_engine::reset() {
  // Flushing drops held frames but keeps the open codec and its extradata, so no reopening is
  // needed.
  if (used_ && ctx_) avcodec_flush_buffers(ctx_.get());
}

void video_decoder_engine::process(const codec_input& in, std::vector<codec_unit>& out) {
  // The upper bound keeps the size within int for av_new_packet.
  if (!ctx_ || in.size == 0 || in.size > static_cast<std::size_t>(kMaxSide * kMaxSide * 4)) return;
  // The input is copied because libavcodec may read past the end of a packet; av_new_packet
  // allocates the padding for that.
  if (av_new_packet(packet_.get(), static_cast<int>(in.size)) < 0) return;
  std::memcpy(packet_->data, in.data, in.size);
  int r = avcodec_send_packet(ctx_.get(), packet_.get());
  av_packet_unref(packet_.get());
  if (r < 0) return;  // a frame the codec cannot read is dropped
  used_ = true;
  receive(in, out);
}

bool video_decoder_engine::convert(const AVFrame* frame, std::vector<std::uint8_t>& out) {
  // The source size and format come from the decoded frame, which may change in mid-stream; the
  // context is remade only then. The output keeps the configured size, as output_type promised.
  sws_ = sws_getCachedContext(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width_,
                              height_, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  out.assign(static_cast<std::size_t>(width_) * height_ * 3 / 2, 0);
  // For 176 x 144 the planes start at 0, 25344 and 31680, and the whole is 38016 bytes.
  std::uint8_t* planes[4] = {out.data(), out.data() + width_ * height_, out.data() + width_ * height_ * 5 / 4, nullptr};
  int strides[4] = {width_, width_ / 2, width_ / 2, 0};
  sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  return true;
}

void video_decoder_engine::receive(const codec_input& in, std::vector<codec_unit>& out) {
  while (avcodec_receive_frame(ctx_.get(), frame_.get()) == 0) {
    codec_unit unit;
    if (frame_->width > 0 && frame_->height > 0 && convert(frame_.get(), unit.bytes)) {
      // Frames take the times of the input just sent, since the packets carry no time stamps of
      // their own.
      unit.start = in.start;
      unit.stop = in.stop;
      out.push_back(std::move(unit));
    }
    av_frame_unref(frame_.get());
  }
}

void video_decoder_engine::drain(std::vector<codec_unit>& out) {
  if (!ctx_ || !used_) return;
  codec_input none;
  if (avcodec_send_packet(ctx_.get(), nullptr) == 0) receive(none, out);
  // After the null packet the decoder refuses input until it is flushed, so this makes it ready
  // for process again.
  avcodec_flush_buffers(ctx_.get());
}

}  // namespace outside
