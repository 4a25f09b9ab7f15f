/*
 * Compares the composed picture of a window before and after a forced full repaint and turns the
 * difference into a readable result. check_repaint drives the sequence: due paints are settled,
 * the first picture is taken, the window is redrawn, and the second picture is compared with the
 * first by diff_pictures. A difference is then tied to the child windows under its bounding box.
 * The gtest predicates go through judge, which writes pictures only when the two differ.
 * RepaintResult carries the state between the steps, and its pictures count only once `taken` is
 * set.
 */
#include "platform/ui/testing/repaint_check.h"

#include "platform/core/thread.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace platform::ui::testing {

namespace {

// A window whose paint never validates it would be handed back for ever.
constexpr int kPaintBound = 10000;

// Right and bottom are exclusive, as in GDI: (0,0)-(2,2) holds four pixels, and two rectangles
// sharing an edge share no pixel.
bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

std::string rect_text(const RECT& r) {
  std::ostringstream s;
  s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ") " << (r.right - r.left) << "x"
    << (r.bottom - r.top);
  return s.str();
}

// Travels through EnumChildWindows as its LPARAM. It can live on the caller's stack because the
// enumeration ends before that call returns.
struct ChildSearch {
  HWND top;
  POINT origin;  // the top-level window's screen corner
  RECT area;
  std::vector<std::pair<long, std::string>> found;  // window area, description
};

// Returning TRUE keeps the enumeration going, so a child that is hidden, has no rectangle or lies
// elsewhere is passed over without ending the search.
BOOL CALLBACK note_child(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ChildSearch*>(param);
  if (!IsWindowVisible(child)) return TRUE;
  RECT r{};
  if (!GetWindowRect(child, &r)) return TRUE;
  // Screen to window coordinates, the system `area` is in: with the window at (100,50), a child at
  // (140,62)-(190,80) becomes (40,12)-(90,30).
  OffsetRect(&r, -search->origin.x, -search->origin.y);
  RECT over{};
  if (!IntersectRect(&over, &r, &search->area)) return TRUE;
  char text[64] = {};
  GetWindowTextA(child, text, sizeof text);
  std::ostringstream s;
  s << "id " << GetDlgCtrlID(child);
  if (text[0]) s << " '" << text << "'";
  s << " " << rect_text(r);
  // The sort key is the child's whole size, not the part that overlaps the area, so a small
  // control ranks before the panel that contains it.
  search->found.emplace_back(static_cast<long>(r.right - r.left) * (r.bottom - r.top), s.str());
  return TRUE;
}

// The shown children that the area touches, smallest first (the deepest
// control is usually the one that lost its paint).
std::vector<std::string> children_under(HWND top, const RECT& area) {
  RECT placed{};
  if (!GetWindowRect(top, &placed)) return {};
  ChildSearch search{top, POINT{placed.left, placed.top}, area, {}};
  EnumChildWindows(top, &note_child, reinterpret_cast<LPARAM>(&search));
  // Stable, so children of equal size stay in enumeration order and the report reads the same from
  // run to run.
  std::stable_sort(search.found.begin(), search.found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < search.found.size() && i < 6; ++i) out.push_back(search.found[i].second);
  return out;
}

// Passing FALSE to GetUpdateRect asks for the update region without erasing the background, so
// looking does not alter what the first picture will show.
BOOL CALLBACK note_unpainted(HWND child, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<std::string>*>(param);
  RECT r{};
  if (!IsWindowVisible(child) || !GetUpdateRect(child, &r, FALSE)) return TRUE;
  std::ostringstream s;
  s << "id " << GetDlgCtrlID(child) << " " << rect_text(r);
  out->push_back(s.str());
  return TRUE;
}

std::vector<std::string> still_invalid(HWND top) {
  std::vector<std::string> out;
  // EnumChildWindows visits descendants only, so the top-level window itself is asked separately.
  note_unpainted(top, reinterpret_cast<LPARAM>(&out));
  EnumChildWindows(top, &note_unpainted, reinterpret_cast<LPARAM>(&out));
  return out;
}

// Rows are packed without padding (a stride of width * 4 bytes), so `pixels` must hold width *
// height entries.
bool write_png(const std::vector<std::uint32_t>& pixels, int width, int height, const std::string& path) {
  if (width <= 0 || height <= 0) return false;
  std::vector<std::uint32_t> copy = pixels;  // cairo wants a writable buffer
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                                           CAIRO_FORMAT_ARGB32, width, height, width * 4);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  // The surface only borrows the memory of `copy`, so it has to go before that vector does.
  cairo_surface_destroy(s);
  return ok;
}

// Makes a file name part: letters and digits in lower case, each run of other characters as one
// underscore, none at the start. "Main window: (tab 2)" gives "main_window_tab_2". The result is
// cut to 80 characters.
std::string slug(const std::string& text) {
  std::string out;
  for (char c : text) {
    // std::isalnum is undefined for negative values, which a plain char above 127 may be.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.substr(0, 80);
}

::testing::AssertionResult judge(const char* hwnd_expr, HWND top_level, const std::string& what,
                                 const std::vector<RECT>& ignore) {
  // dump_stem stays empty, so check_repaint writes nothing itself; the pictures are written below
  // under a name built from the test.
  RepaintOptions options;
  options.ignore = ignore;
  RepaintResult r = check_repaint(top_level, options);
  if (!r.taken) {
    return ::testing::AssertionFailure() << what << " (" << hwnd_expr << "): no picture to check: " << r.failure;
  }
  if (r.stable()) return ::testing::AssertionSuccess();
  std::string stem = "repaint";
  // There is no current test outside a running one; the stem is then just "repaint-" and the slug
  // of `what`.
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    stem += "-" + slug(std::string(test->test_suite_name()) + "_" + test->name());
  }
  stem += "-" + slug(what);
  write_repaint_pictures(r, (std::filesystem::current_path() / stem).string());
  auto failure = ::testing::AssertionFailure();
  failure << what << " (" << hwnd_expr << ") shows stale or lost paint: " << r.Describe();
  for (const std::string& path : r.written) failure << "\n  " << path;
  return failure;
}

}  // namespace

std::string RepaintResult::Describe() const {
  if (!taken) return "no pictures: " + failure;
  if (pixels == 0) return "repaints as shown";
  std::ostringstream s;
  const long total = static_cast<long>(before.width) * before.height;
  // The share is worked out in whole thousandths and so truncated to a tenth of a percent: 5 of
  // 3000 pixels is 5000 / 3000 = 1, shown as 0.1 %.
  s << "area " << rect_text(area) << " of the " << before.width << "x" << before.height << " window, " << pixels
    << " pixels differ (" << (total ? pixels * 1000 / total / 10.0 : 0.0) << " %)";
  if (!children.empty()) {
    s << "; under it:";
    for (const std::string& c : children) s << " [" << c << "]";
  }
  if (!unpainted.empty()) {
    s << "; never painted:";
    for (const std::string& c : unpainted) s << " [" << c << "]";
  }
  return s.str();
}

PictureDiff diff_pictures(const WindowImage& before, const WindowImage& after, const std::vector<RECT>& ignore) {
  PictureDiff d;
  // Without equal sizes no pixel has a counterpart, so the box covers the larger of each dimension
  // and the ignored rectangles play no part: 100x50 against 80x60 gives 100x60 and 6000 pixels.
  if (before.width != after.width || before.height != after.height) {
    d.area = RECT{0, 0, std::max(before.width, after.width), std::max(before.height, after.height)};
    d.pixels = static_cast<long>(d.area.right) * d.area.bottom;
    return d;
  }
  // Starts inside out so that the first differing pixel sets all four sides. A single one at (5,7)
  // gives (5,7)-(6,8).
  RECT box{before.width, before.height, 0, 0};
  for (int y = 0; y < before.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * before.width;
    for (int x = 0; x < before.width; ++x) {
      if (before.pixels[row + x] == after.pixels[row + x]) continue;
      if (std::any_of(ignore.begin(), ignore.end(), [&](const RECT& i) { return inside(i, x, y); })) continue;
      ++d.pixels;
      box.left = std::min<LONG>(box.left, x);
      box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  }
  // With nothing counted the box is still inside out, so the area is left empty instead.
  if (d.pixels) d.area = box;
  return d;
}

WindowImage settled_picture(HWND top_level) {
  settle_paints();
  WindowImage image;
  compose_window(top_level, &image);
  return image;
}

void settle_paints() {
  MSG m;
  // A null window with the range WM_PAINT to WM_PAINT takes paints for this thread's windows and
  // leaves posted input in place. PM_REMOVE does not clear a paint; only validating the window
  // does, hence the bound.
  for (int i = 0; i < kPaintBound && PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
    DispatchMessageA(&m);
  }
}

RepaintResult check_repaint(HWND top_level, const RepaintOptions& options) {
  RepaintResult r;
  if (!IsWindow(top_level)) {
    r.failure = "no such window";
    return r;
  }
  if (!IsWindowVisible(top_level)) {
    r.failure = "the window is hidden";
    return r;
  }
  // PeekMessage sees only the calling thread's windows, so from another thread the due paints
  // could not be settled and the first picture would show them as lost.
  if (GetWindowThreadProcessId(top_level, nullptr) != GetCurrentThreadId()) {
    r.failure = "the window belongs to another thread";
    return r;
  }
  settle_paints();
  // Has to be noted before RedrawWindow, which invalidates every window and would hide which ones
  // had been left waiting.
  r.unpainted = still_invalid(top_level);
  if (!compose_window(top_level, &r.before)) {
    r.failure = "the window has no picture";
    return r;
  }
  // RDW_UPDATENOW paints before the call returns; RDW_ERASE and RDW_FRAME bring in the background
  // and the non-client area, which would otherwise keep their old pixels.
  RedrawWindow(top_level, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  // Paint handlers may invalidate other windows; those paints belong in the second picture too.
  settle_paints();
  if (!compose_window(top_level, &r.after)) {
    r.failure = "the window lost its picture in the repaint";
    return r;
  }
  r.taken = true;
  const PictureDiff diff = diff_pictures(r.before, r.after, options.ignore);
  r.pixels = diff.pixels;
  if (r.pixels == 0) return r;
  r.area = diff.area;
  r.children = children_under(top_level, r.area);
  if (!options.dump_stem.empty()) write_repaint_pictures(r, options.dump_stem);
  return r;
}

bool write_repaint_pictures(RepaintResult& result, const std::string& stem) {
  if (!result.taken) return false;
  const int w = result.after.width, h = result.after.height;
  bool ok = true;
  // The pairs hold pointers, so neither picture is copied. One failed write does not stop the
  // others; it only makes the result false.
  for (const auto& [picture, suffix] : {std::pair{&result.before, ".before.png"}, std::pair{&result.after, ".after.png"}}) {
    const std::string path = stem + suffix;
    if (write_png(picture->pixels, picture->width, picture->height, path)) {
      result.written.push_back(path);
    } else {
      ok = false;
    }
  }
  if (result.before.width != w || result.before.height != h) return ok;
  // The after picture at a third of its brightness, the changed pixels red
  // and the area's outline yellow.
  std::vector<std::uint32_t> diff(result.after.pixels.size());
  // The ignored rectangles are not known here, so pixels that differ inside them turn red as well,
  // though they are not in the count.
  for (std::size_t i = 0; i < diff.size(); ++i) {
    const std::uint32_t p = result.after.pixels[i];
    if (p != result.before.pixels[i]) {
      diff[i] = 0xFFFF0000u;
      continue;
    }
    // Each channel is divided alone, so none borrows from its neighbour: 0xFF963C1E becomes
    // 0xFF32140A (150, 60, 30 to 50, 20, 10).
    const std::uint32_t r = ((p >> 16) & 0xFF) / 3, g = ((p >> 8) & 0xFF) / 3, b = (p & 0xFF) / 3;
    diff[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  const RECT& a = result.area;
  // The outline runs one pixel outside the area so that it covers no counted pixel. For
  // (5,7)-(6,8) it takes columns 4 to 6 of rows 6 and 8; a side beyond the picture's edge is not
  // drawn.
  for (int x = std::max<LONG>(a.left - 1, 0); x < std::min<LONG>(a.right + 1, w); ++x) {
    for (int y : {static_cast<int>(a.top) - 1, static_cast<int>(a.bottom)}) {
      if (y >= 0 && y < h) diff[static_cast<std::size_t>(y) * w + x] = 0xFFFFFF00u;
    }
  }
  for (int y = std::max<LONG>(a.top - 1, 0); y < std::min<LONG>(a.bottom + 1, h); ++y) {
    for (int x : {static_cast<int>(a.left) - 1, static_cast<int>(a.right)}) {
      if (x >= 0 && x < w) diff[static_cast<std::size_t>(y) * w + x] = 0xFFFFFF00u;
    }
  }
  const std::string path = stem + ".diff.png";
  if (write_png(diff, w, h, path)) {
    result.written.push_back(path);
  } else {
    ok = false;
  }
  return ok;
}

::testing::AssertionResult RepaintStable(const char* hwnd_expr, const char*, HWND top_level, const std::string& what) {
  return judge(hwnd_expr, top_level, what, {});
}

::testing::AssertionResult RepaintStableIgnoring(const char* hwnd_expr, const char*, const char*, HWND top_level,
                                                 const std::string& what, const std::vector<RECT>& ignore) {
  return judge(hwnd_expr, top_level, what, ignore);
}

}  // namespace platform::ui::testing
