// Pixel tests of the GDI layer: block transfers with raster operations,
// colour keys and stretching, shapes against regions, clipping, text
// against references drawn with Cairo and Pango directly.
#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/tests/test_window.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

// Each channel is either 0 or 255, so blending or filtering would give a value that equals none of
// these colours. A COLORREF keeps red in the low byte: kRed is 0x0000FF and kBlue is 0xFF0000.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory DC with a bitmap of its own, freed with the object.
class Canvas {
 public:
  // The bitmap is made from the screen DC on purpose. On Win32 a new memory DC holds a 1 x 1
  // monochrome bitmap, and a bitmap made compatible with that one would be monochrome too.
  Canvas(int w, int h, COLORREF fill = kWhite) : w_(w), h_(h) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bmp_ = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bmp_);
    fill_all(fill);
  }
  // The order matters: the first bitmap goes back into the DC so that bmp_ is no longer selected
  // when it is deleted, and the DC goes last.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  // Paints through the DC's current clip, which the clipping test uses to see which pixels a fill
  // can reach.
  void fill_all(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{0, 0, w_, h_};
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  // Rows of colours, "x" for any other colour.
  std::vector<std::vector<COLORREF>> pixels() const {
    // The result is indexed [y][x]. GetPixel obeys the clip and gives CLR_INVALID outside it, so a
    // caller that wants the whole picture removes the clip region first.
    std::vector<std::vector<COLORREF>> out(static_cast<std::size_t>(h_));
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) out[static_cast<std::size_t>(y)].push_back(GetPixel(dc_, x, y));
    return out;
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bmp_; }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  // What the DC held before bmp_, kept so that the destructor can put it back.
  HGDIOBJ old_;
};

using Grid = std::vector<std::vector<COLORREF>>;
// One-letter names let a Grid literal look like the picture it describes, one inner list for each
// row from the top. B is blue and K is black.
constexpr COLORREF M = kMagenta, R = kRed, G = kGreen, B = kBlue, W = kWhite, K = kBlack;

// Writes from the top left corner. A grid smaller than the canvas leaves the other pixels as they
// were.
void paint(Canvas& c, const Grid& g) {
  for (std::size_t y = 0; y < g.size(); ++y)
    for (std::size_t x = 0; x < g[y].size(); ++x) SetPixel(c.dc(), static_cast<int>(x), static_cast<int>(y), g[y][x]);
}

// In the first row R, M, G over blue becomes R, B, G: the pixel that equals the key is skipped and
// the two others are copied.
TEST(TransparentBlt, MagentaKeyLeavesTheDestinationShowing) {
  Canvas src(3, 2), dst(3, 2, kBlue);
  paint(src, {{R, M, G}, {M, G, M}});
  ASSERT_TRUE(TransparentBlt(dst.dc(), 0, 0, 3, 2, src.dc(), 0, 0, 3, 2, kMagenta));
  EXPECT_EQ(dst.pixels(), (Grid{{R, B, G}, {B, G, B}}));
}

// Each source pixel covers a 2 x 2 block, so R fills columns 0 and 1 while the keyed M leaves
// columns 2 and 3 blue. A smoothing stretch would mix R with M into colours that no longer equal
// the key.
TEST(TransparentBlt, StretchesByWholePixelsAndKeepsTheKey) {
  Canvas src(2, 1), dst(4, 2, kBlue);
  paint(src, {{R, M}});
  ASSERT_TRUE(TransparentBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 0, 0, 2, 1, kMagenta));
  EXPECT_EQ(dst.pixels(), (Grid{{R, R, B, B}, {R, R, B, B}}));
}

// A negative width is a mirror request. StretchBlt accepts one, as the next test shows, but
// TransparentBlt has to return FALSE.
TEST(TransparentBlt, RefusesMirroring) {
  Canvas src(2, 1), dst(2, 1);
  EXPECT_FALSE(TransparentBlt(dst.dc(), 2, 0, -2, 1, src.dc(), 0, 0, 2, 1, kMagenta));
}

TEST(StretchBlt, NearestPixelScalingAndMirroring) {
  struct Case {
    const char* name;
    // Destination start and width, then source start and width. The test has a single row, so
    // heights stay 1.
    int x, w, sx, sw;
    std::vector<COLORREF> row;
  };
  // A negative width runs leftwards from its start: x = 4, w = -4 covers columns 3 down to 0, and
  // sx = 2, sw = -2 reads source column 1 and then 0. In the shrink case the centre of the one
  // destination pixel falls at 0.5 * 2 = 1, source column 1, so G is expected and the other three
  // columns stay white.
  const Case cases[] = {
      {"double", 0, 4, 0, 2, {R, R, G, G}},
      {"mirror by destination", 4, -4, 0, 2, {G, G, R, R}},
      {"mirror by source", 0, 4, 2, -2, {G, G, R, R}},
      {"shrink", 0, 1, 0, 2, {G, W, W, W}},
  };
  for (const Case& c : cases) {
    Canvas src(2, 1), dst(4, 1);
    paint(src, {{R, G}});
    ASSERT_TRUE(StretchBlt(dst.dc(), c.x, 0, c.w, 1, src.dc(), c.sx, 0, c.sw, 1, SRCCOPY)) << c.name;
    EXPECT_EQ(dst.pixels()[0], c.row) << c.name;
  }
}

TEST(BitBlt, RasterOperationsOnOurOwnPixels) {
  // The three operands have different bits in each channel, so an operation that mixes up source,
  // destination and pattern shows in the result. In red, source AND destination is 0xF0 & 0x3C =
  // 0x30, while source AND pattern is 0xF0 & 0x0F = 0x00.
  const COLORREF src_c = RGB(0xF0, 0x0F, 0x33), dst_c = RGB(0x3C, 0x55, 0xFF), pat_c = RGB(0x0F, 0xF0, 0xAA);
  struct Case {
    const char* name;
    DWORD rop;
    COLORREF expect;
  };
  // The expected values are worked out channel by channel. SRCERASE is source AND NOT destination:
  // red is 0xF0 & 0xC3 = 0xC0. The extra & 0xFF cuts off the high bits that ~ sets in an int.
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, src_c},
      {"SRCAND", SRCAND, RGB(0xF0 & 0x3C, 0x0F & 0x55, 0x33 & 0xFF)},
      {"SRCPAINT", SRCPAINT, RGB(0xF0 | 0x3C, 0x0F | 0x55, 0x33 | 0xFF)},
      {"SRCINVERT", SRCINVERT, RGB(0xF0 ^ 0x3C, 0x0F ^ 0x55, 0x33 ^ 0xFF)},
      {"SRCERASE", SRCERASE, RGB(0xF0 & ~0x3C & 0xFF, 0x0F & ~0x55 & 0xFF, 0x33 & ~0xFF & 0xFF)},
      {"NOTSRCCOPY", NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)},
      {"DSTINVERT", DSTINVERT, RGB(0xC3, 0xAA, 0x00)},
      {"MERGECOPY", MERGECOPY, RGB(0xF0 & 0x0F, 0x0F & 0xF0, 0x33 & 0xAA)},
      {"PATCOPY", PATCOPY, pat_c},
      {"PATINVERT", PATINVERT, RGB(0x0F ^ 0x3C, 0xF0 ^ 0x55, 0xAA ^ 0xFF)},
      {"BLACKNESS", BLACKNESS, kBlack},
      {"WHITENESS", WHITENESS, kWhite},
  };
  for (const Case& c : cases) {
    Canvas src(1, 1, src_c), dst(1, 1, dst_c);
    HBRUSH pattern = CreateSolidBrush(pat_c);
    // Pattern operations such as PATCOPY, PATINVERT and MERGECOPY take their pattern from the
    // brush selected into the destination DC, so it has to be in place before the transfer.
    HGDIOBJ old = SelectObject(dst.dc(), pattern);
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, c.rop)) << c.name;
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), c.expect) << c.name;
    // The old brush goes back first, so the pattern is not selected anywhere when it is deleted.
    SelectObject(dst.dc(), old);
    DeleteObject(pattern);
  }
}

TEST(BitBlt, MonochromeMaskTrickMatchesTransparentBlt) {
  // The classic mask: colour -> mono keyed on the source background colour,
  // then AND the mask and OR the masked picture.
  const Grid picture{{R, M, G}, {M, B, M}};
  Canvas src(3, 2), by_key(3, 2, kWhite), by_mask(3, 2, kWhite);
  paint(src, picture);
  // The keyed copy has to come before the mask steps, because the later SRCAND blit changes the
  // source picture itself.
  TransparentBlt(by_key.dc(), 0, 0, 3, 2, src.dc(), 0, 0, 3, 2, kMagenta);

  HDC mask_dc = CreateCompatibleDC(nullptr);
  HBITMAP mask = CreateBitmap(3, 2, 1, 1, nullptr);
  HGDIOBJ old_mask = SelectObject(mask_dc, mask);
  // In a colour to monochrome blit, pixels equal to the source DC's background colour become 1 and
  // the others 0. With magenta as background the mask is 0 1 0 / 1 0 1.
  SetBkColor(src.dc(), kMagenta);
  BitBlt(mask_dc, 0, 0, 3, 2, src.dc(), 0, 0, SRCCOPY);
  // Masked picture: key pixels turned black.
  SetBkColor(src.dc(), kBlack);
  // In a monochrome to colour blit, 0 bits take the destination DC's text colour and 1 bits its
  // background colour. Here that ANDs the key pixels with black, and the others with white, which
  // keeps them.
  SetTextColor(src.dc(), kWhite);
  BitBlt(src.dc(), 0, 0, 3, 2, mask_dc, 0, 0, SRCAND);
  // The colours are now the other way round: key pixels are ANDed with white and stay, picture
  // pixels are ANDed with black and become holes. The OR that follows fills the holes: the first
  // pixel goes white, black, red, while the second stays white because the masked source is black
  // there.
  SetBkColor(by_mask.dc(), kWhite);
  SetTextColor(by_mask.dc(), kBlack);
  BitBlt(by_mask.dc(), 0, 0, 3, 2, mask_dc, 0, 0, SRCAND);
  BitBlt(by_mask.dc(), 0, 0, 3, 2, src.dc(), 0, 0, SRCPAINT);
  EXPECT_EQ(by_mask.pixels(), by_key.pixels());
  EXPECT_EQ(by_key.pixels(), (Grid{{R, W, G}, {W, B, W}}));
  SelectObject(mask_dc, old_mask);
  DeleteObject(mask);
  DeleteDC(mask_dc);
}

TEST(StretchDIBits, BottomUpFramesAreShownUprightAndMirrorsApply) {
  // A 2 x 2 BGRA frame stored bottom-up: the first row in memory is the
  // bottom row of the picture.
  const std::uint32_t frame[4] = {0x000000FF /* blue */, 0x0000FF00 /* green */, 0x00FF0000 /* red */,
                                  0x00FFFFFF /* white */};
  BITMAPINFO info{};
  // A positive height, the third value, marks the rows as bottom-up. The others are a 40-byte
  // header, width 2, one plane, 32 bits per pixel, no compression and 2 * 2 * 4 = 16 bytes of
  // pixels.
  info.bmiHeader = BITMAPINFOHEADER{40, 2, 2, 1, 32, BI_RGB, 16, 0, 0, 0, 0};
  struct Case {
    const char* name;
    XFORM xform;
    Grid expect;
  };
  // A mirror needs a shift as well, or the picture would land at negative coordinates. With factor
  // -1 and offset 2, x becomes 2 - x: the column from 0 to 1 lands on 2 to 1, which is column 1.
  const Case cases[] = {
      {"identity", {1, 0, 0, 1, 0, 0}, {{R, W}, {B, G}}},
      {"horizontal", {-1, 0, 0, 1, 2, 0}, {{W, R}, {G, B}}},
      {"vertical", {1, 0, 0, -1, 0, 2}, {{B, G}, {R, W}}},
      {"both", {-1, 0, 0, -1, 2, 2}, {{G, B}, {W, R}}},
  };
  for (const Case& c : cases) {
    Canvas dst(2, 2);
    // SetWorldTransform fails on a DC that is not in GM_ADVANCED mode, so the mode is set first.
    SetGraphicsMode(dst.dc(), GM_ADVANCED);
    SetWorldTransform(dst.dc(), &c.xform);
    SetStretchBltMode(dst.dc(), COLORONCOLOR);
    // The return value is the number of scan lines copied, here both rows of the frame.
    EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 2, 2, 0, 0, 2, 2, frame, &info, DIB_RGB_COLORS, SRCCOPY), 2) << c.name;
    EXPECT_EQ(dst.pixels(), c.expect) << c.name;
  }
}

// A plain colour copy takes a short route; the same raster operation code
// without SRCCOPY's low word takes the general per-pixel one. Both must give
// the same pixels for every kind of copy: stretched, shrunk, mirrored,
// clipped, from a source partly outside the picture, 24-bit rows with
// padding, and from a DC as well as from a DIB.
TEST(StretchDIBits, PlainCopiesMatchTheGeneralRasterOperation) {
  // SRCCOPY is 0x00CC0020, so this is 0x00CC0000. The high word, which selects the operation, is
  // the same, but the value no longer compares equal to SRCCOPY.
  constexpr DWORD kGeneralCopy = SRCCOPY & 0xFFFF0000u;
  struct Case {
    const char* name;
    int bits;      // 32 or 24: a DIB; 0: StretchBlt from a DC
    int pw, ph;    // picture
    // Destination rectangle, then source rectangle.
    int x, y, w, h, sx, sy, sw, sh;
    bool clip;     // only (2, 1)-(6, 5) of the destination
  };
  const Case cases[] = {
      {"one to one", 32, 4, 3, 1, 1, 4, 3, 0, 0, 4, 3, false},
      {"stretched", 32, 4, 3, 0, 0, 8, 6, 0, 0, 4, 3, false},
      {"shrunk", 32, 4, 3, 1, 1, 3, 2, 0, 0, 4, 3, false},
      {"mirrored", 32, 4, 3, 1, 1, 4, 3, 0, 0, -4, 3, false},
      {"partly outside", 32, 4, 3, 1, 1, 4, 3, -1, 2, 4, 3, false},
      {"clipped", 32, 4, 3, 0, 0, 8, 6, 0, 0, 4, 3, true},
      {"24-bit rows", 24, 3, 3, 2, 1, 3, 3, 0, 0, 3, 3, false},
      {"from a DC", 0, 4, 3, 0, 0, 7, 5, 0, 0, 4, 3, false},
      {"from a DC, clipped", 0, 4, 3, 1, 1, 4, 3, 0, 0, 4, 3, true},
  };
  // Gives 0xRRGGBB with a different value for each pixel, so a misplaced row or column shows. The
  // largest picture is 4 x 3, so red ends at 3 * 60 = 180 and green at 2 * 80 = 160, and neither
  // spills into the next byte.
  auto colour = [](int x, int y) { return static_cast<std::uint32_t>((x * 60) << 16 | (y * 80) << 8 | 0x40); };
  for (const Case& c : cases) {
    const int bpp = c.bits ? c.bits / 8 : 4;
    // DIB rows are padded to a multiple of four bytes. Three 24-bit pixels take 9 bytes and are
    // rounded up to 12; four 32-bit pixels take 16 and need no padding.
    const int stride = (c.pw * bpp + 3) & ~3;
    std::vector<BYTE> picture(static_cast<std::size_t>(stride) * c.ph);
    Canvas source(c.pw, c.ph);
    for (int y = 0; y < c.ph; ++y)
      for (int x = 0; x < c.pw; ++x) {
        const std::uint32_t v = colour(x, y);
        // The rows are stored bottom-up to match the positive height in the header: with three
        // rows, y = 0 goes to the last row in memory, row 2.
        BYTE* p = &picture[static_cast<std::size_t>(c.ph - 1 - y) * stride + static_cast<std::size_t>(x) * bpp];
        // DIB pixels are stored blue, green, red. In the 32-bit cases the fourth byte keeps the
        // zero that the vector was filled with.
        p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF;
        // The same picture goes into a DC for the StretchBlt cases. RGB() puts red in the low
        // byte, so the channels of v are taken apart and passed in order instead of handing over v
        // itself.
        SetPixel(source.dc(), x, y, RGB(v >> 16, (v >> 8) & 0xFF, v & 0xFF));
      }
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, c.pw, c.ph, 1, static_cast<WORD>(c.bits), BI_RGB, 0, 0, 0, 0, 0};
    // Every call starts from a fresh magenta canvas with its own clip, so the two raster operation
    // codes are compared from the same starting state.
    auto draw = [&](DWORD rop) {
      Canvas dst(8, 6, kMagenta);
      if (c.clip) IntersectClipRect(dst.dc(), 2, 1, 6, 5);
      if (c.bits)
        StretchDIBits(dst.dc(), c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, picture.data(), &info, DIB_RGB_COLORS, rop);
      else
        StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, source.dc(), c.sx, c.sy, c.sw, c.sh, rop);
      return dst.pixels();
    };
    const Grid copied = draw(SRCCOPY);
    EXPECT_EQ(copied, draw(kGeneralCopy)) << c.name;
    EXPECT_NE(copied, Canvas(8, 6, kMagenta).pixels()) << c.name;
  }
}

TEST(StretchBlt, AClippedTransferPaintsInsideTheClipWhatAWholeOnePaints) {
  // Only the source pixels that land inside the clip are read: the part is
  // found through the scaling and mirroring, whole at its edges.
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
    DWORD rop;
  };
  // The uneven scales make clip edges fall inside a source pixel. With x = 1 and width 8 for 5
  // source columns, clip edge 3 maps back to (3 - 1) * 5 / 8 = 1.25, so source column 1 must still
  // be read and placed as in the whole transfer.
  const Case cases[] = {
      {"one to one", 1, 1, 5, 4, 0, 0, 5, 4, SRCCOPY},
      {"stretched", 0, 0, 10, 8, 0, 0, 5, 4, SRCCOPY},
      {"stretched by three halves", 1, 0, 8, 6, 0, 0, 5, 4, SRCCOPY},
      {"shrunk", 2, 1, 4, 3, 0, 0, 5, 4, SRCCOPY},
      {"mirrored by destination", 9, 1, -8, 6, 0, 0, 5, 4, SRCCOPY},
      {"mirrored by source", 1, 1, 8, 6, 5, 4, -5, -4, SRCCOPY},
      {"inverting", 0, 0, 10, 8, 1, 1, 3, 2, SRCINVERT},
      {"from inside the picture", 2, 1, 6, 6, 1, 1, 3, 3, SRCCOPY},
  };
  // Each source pixel gets its own colour: red runs from 40 to 240 by column and green from 30 to
  // 210 by row.
  Canvas source(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(source.dc(), x, y, RGB(40 + x * 50, 30 + y * 60, 90));
  // Right and bottom are exclusive, so columns 3 to 5 and rows 2 to 4 may be painted.
  const RECT clip{3, 2, 6, 5};
  for (const Case& c : cases) {
    // Both canvases start out the same because SRCINVERT mixes in what the destination already
    // holds.
    Canvas whole(10, 8, kMagenta), clipped(10, 8, kMagenta);
    ASSERT_TRUE(StretchBlt(whole.dc(), c.x, c.y, c.w, c.h, source.dc(), c.sx, c.sy, c.sw, c.sh, c.rop)) << c.name;
    IntersectClipRect(clipped.dc(), clip.left, clip.top, clip.right, clip.bottom);
    ASSERT_TRUE(StretchBlt(clipped.dc(), c.x, c.y, c.w, c.h, source.dc(), c.sx, c.sy, c.sw, c.sh, c.rop)) << c.name;
    // Without this, reading outside the clip would give CLR_INVALID instead of the magenta that
    // shows the pixel was left alone.
    SelectClipRgn(clipped.dc(), nullptr);
    const Grid a = whole.pixels(), b = clipped.pixels();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        EXPECT_EQ(b[y][x], inside ? a[y][x] : kMagenta) << c.name << " at " << x << "," << y;
      }
  }
}

// The null pen leaves just the brush fill to compare with the region. The last two arguments, 14
// and 14, are the full width and height of the corner ellipse, so the corners have a radius of 7.
TEST(Shapes, RoundRectFillsExactlyTheRoundRectRegion) {
  Canvas c(40, 30);
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ old_brush = SelectObject(c.dc(), red);
  HGDIOBJ old_pen = SelectObject(c.dc(), GetStockObject(NULL_PEN));
  RoundRect(c.dc(), 2, 3, 38, 27, 14, 14);
  HRGN rgn = CreateRoundRectRgn(2, 3, 38, 27, 14, 14);
  // Counts differences both ways, red outside the region and not red inside it, and reports one
  // total for the 1200 pixels.
  int mismatches = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      mismatches += (GetPixel(c.dc(), x, y) == kRed) != static_cast<bool>(PtInRegion(rgn, x, y));
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(PtInRegion(rgn, 2, 3));  // corners are cut
  EXPECT_TRUE(PtInRegion(rgn, 20, 15));
  DeleteObject(rgn);
  SelectObject(c.dc(), old_brush);
  SelectObject(c.dc(), old_pen);
  DeleteObject(red);
}

TEST(Shapes, RectangleDrawsPenOnTheEdgeAndBrushInside) {
  Canvas c(4, 4, kWhite);
  HBRUSH green = CreateSolidBrush(kGreen);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(c.dc(), green);
  SelectObject(c.dc(), red);
  // Right and bottom are exclusive: (0, 0)-(4, 3) covers columns 0 to 3 and rows 0 to 2, and row 3
  // stays white. The one-pixel pen takes the outer ring, which leaves two green pixels.
  Rectangle(c.dc(), 0, 0, 4, 3);
  EXPECT_EQ(c.pixels(), (Grid{{R, R, R, R}, {R, G, G, R}, {R, R, R, R}, {W, W, W, W}}));
  // Selecting stock objects takes the green brush and the red pen out of the DC before they are
  // deleted.
  SelectObject(c.dc(), GetStockObject(WHITE_BRUSH));
  SelectObject(c.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(green);
  DeleteObject(red);
}

// The line from 0 to 3 paints columns 0, 1 and 2. No pen is selected, so this also relies on a new
// DC starting with a black one.
TEST(Shapes, LineToLeavesOutTheEndPoint) {
  Canvas c(4, 1);
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 3, 0);
  EXPECT_EQ(c.pixels(), (Grid{{K, K, K, W}}));
}

TEST(Clipping, ExcludedAndSelectedRegionsAreNotPainted) {
  Canvas c(4, 2);
  // Cuts columns 1 and 2 out of row 0, so the red fill reaches the two ends of that row and the
  // whole of row 1.
  ExcludeClipRect(c.dc(), 1, 0, 3, 1);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 4, 2};
  FillRect(c.dc(), &all, red);
  EXPECT_EQ(GetPixel(c.dc(), 1, 0), CLR_INVALID);  // outside the clip, as on Win32
  HRGN only = CreateRectRgn(2, 1, 3, 2);
  // Selecting a region replaces the earlier exclusion and does not intersect with it. What remains
  // is the single pixel (2, 1), the one that turns blue.
  SelectClipRgn(c.dc(), only);
  c.fill_all(kBlue);
  RECT box{};
  EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.bottom, 2);
  // The clip is removed so that pixels() can read the whole canvas.
  SelectClipRgn(c.dc(), nullptr);
  EXPECT_EQ(c.pixels(), (Grid{{R, W, W, R}, {R, R, B, R}}));
  DeleteObject(only);
  DeleteObject(red);
}

TEST(Regions, CombineAndOffset) {
  // CombineRgn writes into a region that must already exist, so out starts as an empty one and is
  // overwritten by each case.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), out = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    // A point the combined region must hold, and one it must not.
    POINT in, out;
    int kind;
  };
  // The squares overlap in (5, 5)-(10, 10). AND gives just that rectangle, a simple region; the
  // other results are not rectangles and are complex. For OR, (12, 2) lies in the bounding box but
  // in neither square, so a result reduced to its box would fail.
  const Case cases[] = {{RGN_AND, {7, 7}, {2, 2}, SIMPLEREGION},
                        {RGN_OR, {2, 2}, {12, 2}, COMPLEXREGION},
                        {RGN_DIFF, {2, 2}, {7, 7}, COMPLEXREGION},
                        {RGN_XOR, {12, 12}, {7, 7}, COMPLEXREGION}};
  for (const Case& c : cases) {
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind) << c.mode;
    EXPECT_TRUE(PtInRegion(out, c.in.x, c.in.y)) << c.mode;
    EXPECT_FALSE(PtInRegion(out, c.out.x, c.out.y)) << c.mode;
  }
  // Moves the region in place, which is why it comes after the combinations that need the square
  // where it was.
  OffsetRgn(a, 100, 0);
  RECT box{};
  GetRgnBox(a, &box);
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.right, 110);
  for (HRGN h : {a, b, out}) DeleteObject(h);
}

TEST(Objects, DeletingASelectedObjectKeepsTheDcUsable) {
  Canvas c(2, 1);
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(c.dc(), red);
  // The brush is still selected here. Deleting it succeeds, and the PatBlt below must still paint
  // red with it.
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(red));  // a handle is deleted once
  EXPECT_TRUE(PatBlt(c.dc(), 0, 0, 2, 1, PATCOPY));
  EXPECT_EQ(GetPixel(c.dc(), 0, 0), kRed);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  BITMAP bm{};
  // GetObjectA returns the number of bytes it wrote, so a full BITMAP is expected before its
  // fields are read.
  ASSERT_EQ(GetObjectA(c.bitmap(), sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 2);
  EXPECT_EQ(bm.bmHeight, 1);
}

// The whole-bitmap copy behind LoadBitmap gives what a BitBlt of the bitmap
// into a compatible bitmap gives (colour, monochrome, and a picture with
// transparent pixels, which come out opaque), and the copy is a bitmap of
// its own: drawing into it leaves the source as it was.
TEST(Objects, BitmapCopyMatchesABlitAndIsItsOwn) {
  Canvas colour(3, 2);
  paint(colour, {{R, G, B}, {M, K, W}});
  const BYTE mono_rows[] = {0xA0, 0x00, 0x40, 0x00};  // 1 0 1 / 0 1 0, rows of two bytes
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, mono_rows);
  const std::string png = ::testing::TempDir() + "/copy-source.png";
  {
    // A new ARGB32 surface starts fully transparent, so the column that is not painted keeps alpha
    // 0.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);  // the third column stays transparent
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  }
  HBITMAP picture = load_png_bitmap(png);
  ASSERT_NE(picture, nullptr);
  struct Case {
    const char* name;
    HBITMAP source;
  } const cases[] = {{"colour", colour.bitmap()}, {"monochrome", mono}, {"transparent pixels", picture}};
  // Reads through a DC of its own, so it works for any bitmap handle. The colour source is still
  // selected into its Canvas at that time, so this relies on the layer letting two DCs hold one
  // bitmap.
  auto read = [](HBITMAP b) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, b);
    Grid g(2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) g[static_cast<std::size_t>(y)].push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    return g;
  };
  for (const Case& c : cases) {
    // Starts magenta, so a blit that did nothing would not pass for a copied black or white pixel.
    Canvas blitted(3, 2, kMagenta);
    {
      HDC screen = GetDC(nullptr);
      HDC src = CreateCompatibleDC(screen);
      ReleaseDC(nullptr, screen);
      HGDIOBJ old = SelectObject(src, c.source);
      // For the monochrome source the destination's default colours apply, black text on a white
      // background, so the bits 1 0 1 come out white, black, white.
      BitBlt(blitted.dc(), 0, 0, 3, 2, src, 0, 0, SRCCOPY);
      SelectObject(src, old);
      DeleteDC(src);
    }
    const Grid before = read(c.source);
    HBITMAP copy = copy_bitmap(c.source);
    ASSERT_NE(copy, nullptr) << c.name;
    EXPECT_EQ(read(copy), blitted.pixels()) << c.name;
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(copy, sizeof bm, &bm), static_cast<int>(sizeof bm));
    // The copy has 32 bits per pixel whatever the source has, so a monochrome bitmap does not stay
    // monochrome when copied.
    EXPECT_EQ(bm.bmBitsPixel, 32) << c.name;
    {
      HDC screen = GetDC(nullptr);
      HDC dc = CreateCompatibleDC(screen);
      ReleaseDC(nullptr, screen);
      HGDIOBJ old = SelectObject(dc, copy);
      // Blackens the copy. The source is then read again and compared with the grid taken before
      // the copy was made.
      PatBlt(dc, 0, 0, 3, 2, BLACKNESS);
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    EXPECT_EQ(read(c.source), before) << c.name << ": the source changed with its copy";
    DeleteObject(copy);
  }
  EXPECT_EQ(read(picture)[0][2], kBlack) << "a transparent pixel reads as black";
  EXPECT_EQ(copy_bitmap(nullptr), nullptr);
  DeleteObject(mono);
  DeleteObject(picture);
  std::remove(png.c_str());
}

// Copies share their source's pixels until one of them is written: every
// way of drawing into a bitmap, through the source or through either of two
// copies, changes that bitmap only, and a copy made afterwards has what its
// source has then.
TEST(Objects, BitmapCopiesShareNoWrites) {
  const Grid original{{R, G, B}, {B, G, R}};
  struct Draw {
    const char* name;
    // A plain function pointer: the drawing lambdas capture nothing and get all they need from the
    // DC.
    void (*on)(HDC);
  } const draws[] = {
      {"PatBlt", [](HDC dc) { PatBlt(dc, 0, 0, 3, 2, BLACKNESS); }},
      {"FillRect", [](HDC dc) {
         HBRUSH b = CreateSolidBrush(kWhite);
         RECT r{0, 0, 3, 2};
         FillRect(dc, &r, b);
         DeleteObject(b);
       }},
      {"SetPixel", [](HDC dc) { SetPixel(dc, 1, 1, kMagenta); }},
      {"LineTo", [](HDC dc) {
         HPEN pen = CreatePen(PS_SOLID, 1, kMagenta);
         HGDIOBJ old = SelectObject(dc, pen);
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 3, 0);
         SelectObject(dc, old);
         DeleteObject(pen);
       }},
      {"BitBlt into it", [](HDC dc) {
         Canvas other(3, 2, kMagenta);
         BitBlt(dc, 0, 0, 3, 2, other.dc(), 0, 0, SRCCOPY);
       }},
      {"DrawText", [](HDC dc) {
         RECT r{0, 0, 3, 2};
         // The opaque magenta background changes pixels even where the glyph leaves no ink in this
         // tiny bitmap.
         SetBkMode(dc, OPAQUE);
         SetBkColor(dc, kMagenta);
         DrawTextA(dc, "W", -1, &r, DT_NOCLIP);
       }},
  };
  // Lends a temporary memory DC for one call, then takes the bitmap out again before the DC is
  // deleted.
  auto with_dc = [](HBITMAP b, auto&& fn) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, b);
    fn(dc);
    SelectObject(dc, old);
    DeleteDC(dc);
  };
  auto read = [&](HBITMAP b) {
    Grid g(2);
    with_dc(b, [&](HDC dc) {
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) g[static_cast<std::size_t>(y)].push_back(GetPixel(dc, x, y));
    });
    return g;
  };
  const char* writers[] = {"the source", "the first copy", "the second copy"};
  for (const Draw& draw : draws) {
    for (int writer = 0; writer < 3; ++writer) {
      SCOPED_TRACE(std::string(draw.name) + " through " + writers[writer]);
      // A new source and new copies for each pair of drawing and writer, so that sharing starts
      // from an unwritten state.
      Canvas source(3, 2);
      paint(source, original);
      // Index 0 is the source, 1 its copy and 2 the copy of that copy, in the order of the names
      // in writers.
      HBITMAP held[3] = {source.bitmap(), copy_bitmap(source.bitmap()), nullptr};
      held[2] = copy_bitmap(held[1]);  // a copy of a copy shares the same pixels
      ASSERT_NE(held[1], nullptr);
      ASSERT_NE(held[2], nullptr);
      // The source is drawn on through the DC its Canvas already holds it in; the copies are in no
      // DC and borrow one.
      if (writer == 0) {
        draw.on(source.dc());
      } else {
        with_dc(held[writer], draw.on);
      }
      const Grid written = read(held[writer]);
      // If the drawing changed nothing, the checks on the other two bitmaps would pass without
      // proving anything.
      EXPECT_NE(written, original) << "the drawing changed nothing";
      for (int other = 0; other < 3; ++other) {
        if (other == writer) continue;
        EXPECT_EQ(read(held[other]), original) << writers[other] << " changed";
      }
      HBITMAP later = copy_bitmap(held[writer]);
      EXPECT_EQ(read(later), written) << "a copy made after the write";
      DeleteObject(later);
      // Just the two copies are deleted here, since the source bitmap belongs to its Canvas.
      DeleteObject(held[1]);
      DeleteObject(held[2]);
    }
  }
}

// 3 * 1 / 2 = 1.5 gives 2 and -1.5 gives -2, so halves move away from zero on both sides. A zero
// divisor gives -1. The 96 / 72 cases turn points into pixels at 96 dpi: 9 points are 12 pixels.
TEST(MulDiv, RoundsHalfAwayFromZeroLikeWin32) {
  EXPECT_EQ(MulDiv(2, 96, 72), 3);  // 2.67
  EXPECT_EQ(MulDiv(9, 96, 72), 12);
  EXPECT_EQ(MulDiv(3, 1, 2), 2);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

// --- text, against references drawn by Cairo and Pango themselves ---

struct Png {
  int width = 0, height = 0;
  // Pixels row by row without padding, as 32-bit values with alpha in the top byte.
  std::vector<std::uint32_t> px;
};

// A file that cannot be read gives an empty Png with width and height 0. Cairo returns a surface
// in an error state then, and that one is destroyed as well.
Png read_png(const std::string& path) {
  Png p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // Cairo gives the stride in bytes. Dividing by 4 makes it an index step in 32-bit pixels,
    // which may be larger than the width.
    const int stride = cairo_image_surface_get_stride(s) / 4;
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.px.push_back(data[y * stride + x]);
  }
  cairo_surface_destroy(s);
  return p;
}

// The process id in the name keeps test runs at the same time from overwriting each other's
// pictures.
std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("zarn_ui_" + std::to_string(getpid()) + "_" + name)).string();
}

// The reference: white background, the text in black at (x, y), drawn with
// the font, hinting and antialiasing the layer documents.
std::string reference_text_png(int w, int h, const char* text, int x, int y, const std::string& name) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), o);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96);
  // The font options and resolution were changed on the context after the layout was made, so the
  // layout has to be told to drop what it worked out from the old ones.
  pango_layout_context_changed(layout);
  cairo_font_options_destroy(o);
  PangoFontDescription* d = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units, so the 96 dpi resolution does not scale it. 20 pixels
  // matches the height of -20 in the fixture's CreateFontA, where a negative height means the em
  // size.
  pango_font_description_set_absolute_size(d, 20 * PANGO_SCALE);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text, -1);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Pango draws the layout with its top left corner at this point, not its baseline, which is how
  // DrawText places text with DT_TOP.
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  const std::string path = temp_path(name);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return path;
}

// Gives each test a 160 x 40 window filled with white, its DC, and a 20-pixel font with black
// transparent text, the same starting point as the reference picture. A test draws through dc_ and
// then calls expect_same_as_reference, which reads the window back and compares every pixel.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = testing::TestWindows::get().create({}, WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 160, 40);
    dc_ = GetDC(window_);
    font_ = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    SelectObject(dc_, font_);
    RECT all{0, 0, 160, 40};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, kBlack);
  }
  void TearDown() override {
    // The DC is released before the font is deleted, because the font is still selected into it.
    ReleaseDC(window_, dc_);
    DeleteObject(font_);
    DestroyWindow(window_);
    for (auto& f : files_) std::remove(f.c_str());
  }
  // Saves the window, draws the reference at (x, y) and requires identical pixels. min_ink is the
  // least number of pixels that are not white, so two blank pictures do not pass as matching text;
  // a test that expects a blank window passes 0.
  void expect_same_as_reference(const char* text, int x, int y, const std::string& name, int min_ink = 50) {
    const std::string ours = temp_path(name + "_ours.png");
    ASSERT_TRUE(write_window_png(window_, ours));
    const std::string ref = reference_text_png(160, 40, text, x, y, name + "_ref.png");
    // Replaces the list, so TearDown removes the files of the last call; the tests here call this
    // once each.
    files_ = {ours, ref};
    Png a = read_png(ours), b = read_png(ref);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int differing = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) differing += a.px[i] != b.px[i];
    EXPECT_EQ(differing, 0) << name;
    int inked = 0;
    // Opaque white is 0xFFFFFFFF. Any other value, including the grey edge of a glyph, counts as
    // ink.
    for (auto p : a.px) inked += p != 0xFFFFFFFFu;
    EXPECT_GE(inked, min_ink) << "the text was drawn";
  }
  HWND window_{};
  HDC dc_{};
  HFONT font_{};
  std::vector<std::string> files_;
};

TEST_F(TextTest, DrawTextAtAKnownPlaceMatchesTheCairoReference) {
  RECT r{12, 7, 160, 40};
  DrawTextA(dc_, "Zarn Ag", -1, &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  expect_same_as_reference("Zarn Ag", 12, 7, "left");
}

TEST_F(TextTest, CentredTextIsPlacedByItsMeasuredExtent) {
  SIZE sz{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc_, "Hi", 2, &sz));
  EXPECT_GT(sz.cx, 10);
  RECT r{0, 0, 160, 40};
  DrawTextA(dc_, "Hi", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Repeats the centring from the measured size with integer division: a text 19 pixels wide would
  // start at (160 - 19) / 2 = 70.
  expect_same_as_reference("Hi", (160 - sz.cx) / 2, (40 - sz.cy) / 2, "centre");
}

TEST_F(TextTest, CalcRectMeasuresWithoutDrawingAndPrefixesAreStripped) {
  RECT with_prefix{0, 0, 0, 0}, plain{0, 0, 0, 0};
  // Without DT_NOPREFIX the & marks the next letter and takes no width, so both rectangles must
  // end at the same right edge.
  DrawTextA(dc_, "&Save", -1, &with_prefix, DT_CALCRECT | DT_SINGLELINE);
  DrawTextA(dc_, "Save", -1, &plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(with_prefix.right, plain.right);
  EXPECT_GT(plain.bottom, 15);
  // An empty reference is plain white, so this fails if either measuring call put ink in the
  // window.
  expect_same_as_reference("", 0, 0, "nothing", 0);
}

// The faces the windows name are drawn with faces the program's packages
// install, whatever else the machine has: a face fontconfig would pick by
// itself changes with the fonts installed (Nimbus Sans for Arial once the
// URW fonts are there), and with it every caption and label.
TEST(TextFaces, WindowsFacesAreDrawnWithTheInstalledStandIns) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Wide, narrow and digit glyphs together make the total width differ between typefaces, and that
  // width is what the test uses to tell them apart.
  const char* kText = "Board WWW iii 0123 Dispatch";
  auto extent = [&](const char* face) {
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE sz{};
    // EXPECT and not ASSERT: the lambda returns a value, and a failed ASSERT needs a function that
    // returns void.
    EXPECT_TRUE(GetTextExtentPoint32A(dc, kText, static_cast<int>(std::strlen(kText)), &sz)) << face;
    SelectObject(dc, old);
    DeleteObject(font);
    return sz.cx;
  };
  // The stand-ins are there, and tell apart: a missing package would make
  // fontconfig give DejaVu Sans for every one of them.
  ASSERT_NE(extent("Liberation Sans"), extent("DejaVu Sans")) << "fonts-liberation2 is not installed";
  ASSERT_NE(extent("Liberation Serif"), extent("DejaVu Sans"));
  ASSERT_NE(extent("Liberation Mono"), extent("Liberation Sans"));
  // The name a program asks for and the face whose text width it must have. The list includes a
  // lower-case spelling and an empty name.
  const struct {
    const char* face;
    const char* stand_in;
  } kFaces[] = {
      {"Arial", "Liberation Sans"},         {"arial", "Liberation Sans"},
      {"Helvetica", "Liberation Sans"},     {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},   {"Tahoma", "DejaVu Sans"},
      {"MS Sans Serif", "DejaVu Sans"},     {"Verdana", "DejaVu Sans"},
      {"Segoe UI", "DejaVu Sans"},          {"", "DejaVu Sans"},
      {"MS Shell Dlg", "NanumGothic"},      {"MS PGothic", "NanumGothic"},
  };
  for (const auto& f : kFaces) EXPECT_EQ(extent(f.face), extent(f.stand_in)) << "\"" << f.face << "\"";
  DeleteDC(dc);
}

}  // namespace
}  // namespace platform::ui
