// Drawing helpers of the art generator: one palette, a few shapes and the
// glyphs the buttons carry, all on a Cairo context. Colours are 0xRRGGBB.
#pragma once

#include <cairo.h>

#include <string>

namespace corvala::art {

// The palette: a calm dark console with one accent and three signal colours.
namespace ink {
constexpr unsigned kKey = 0xFF00FF;        // transparent where the skin keys a colour
constexpr unsigned kDeep = 0x12161B;       // behind everything
constexpr unsigned kPanel = 0x1C2229;      // dialog bodies
constexpr unsigned kRaised = 0x283039;     // buttons, bars
constexpr unsigned kRaisedHi = 0x33404C;   // hover
constexpr unsigned kSunken = 0x161A20;     // pressed, wells
constexpr unsigned kLine = 0x3A4653;       // hairlines and borders
constexpr unsigned kText = 0xE4E9EE;
constexpr unsigned kMuted = 0x8794A1;
constexpr unsigned kDim = 0x4E5864;        // disabled text and glyphs
constexpr unsigned kAccent = 0x3C8FDD;     // the one accent (selection, focus)
constexpr unsigned kAccentHi = 0x5CA8EE;
constexpr unsigned kAccentLo = 0x2A6BA8;
constexpr unsigned kTalk = 0x1F9D55;       // free to talk
constexpr unsigned kTalkHi = 0x2DBE6C;
constexpr unsigned kOnAir = 0xD93A2F;      // the user holds the floor
constexpr unsigned kBusy = 0xD9A21B;       // someone else talks
constexpr unsigned kAlarm = 0xC62828;      // emergency
constexpr unsigned kAlarmHi = 0xE53935;
constexpr unsigned kHazard = 0xF2B705;
constexpr unsigned kLight = 0xFBFBFB;      // the light list panels the windows fix
constexpr unsigned kLight2 = 0xEBEBEB;
}  // namespace ink

enum class State { kNormal, kHover, kPressed, kDisabled, kChecked };

void set_color(cairo_t* cr, unsigned rgb, double alpha = 1.0);
void fill_all(cairo_t* cr, int w, int h, unsigned rgb);
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r);
// A vertical gradient from top to bottom over the current path.
void fill_vgradient(cairo_t* cr, double y0, double y1, unsigned top, unsigned bottom);
unsigned mix(unsigned a, unsigned b, double t);
unsigned lighten(unsigned c, double t);
unsigned darken(unsigned c, double t);

// Text through Pango and fontconfig, centred in the box.
void text_centred(cairo_t* cr, const std::string& text, double x, double y, double w, double h, double px,
                  unsigned rgb, bool bold = true, const char* family = "NanumGothic");
// The largest size up to px at which the text is at most max_w wide.
double fitting_px(cairo_t* cr, const std::string& text, double max_w, double px, bool bold = true,
                  const char* family = "NanumGothic");
// Text starting at x, centred vertically in the band from y of height h.
void text_left(cairo_t* cr, const std::string& text, double x, double y, double h, double px, unsigned rgb,
               bool bold = true, const char* family = "NanumGothic");

// Glyphs drawn in a box of side s at (x, y), in the current colour.
enum class Glyph {
  kNone, kClose, kMinimise, kMaximise, kRestore, kPin, kGear, kLogout, kMic, kSpeaker, kMuted, kLock, kPlay,
  kStop, kChevronLeft, kChevronRight, kCheck, kPower, kCrown, kRecord, kShield, kList, kZoomIn, kZoomOut,
  kSend, kDot, kDoc, kRadio
};
void glyph(cairo_t* cr, Glyph g, double x, double y, double s);

}  // namespace corvala::art
