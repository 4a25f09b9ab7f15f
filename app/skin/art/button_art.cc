// Buttons, talk keys, check marks, tabs and sliders. Every state keeps the
// same shape and changes only light and colour, so a button never jumps:
// hover lifts, pressed sinks by one pixel, disabled fades, checked fills.
#include "app/skin/art/art.h"

#include <cmath>

namespace corvala::art {
namespace {

struct Look {
  unsigned face, edge, fg;
};

// Faces by tone: 0 accent, 1 neutral, 2 close box, 3 flat glyph, 4 off
// switch, 5 on switch.
Look look_of(int tone, State s) {
  unsigned face = tone == 0 ? ink::kAccent : ink::kRaised;
  unsigned fg = ink::kText;
  if (tone == 4) fg = ink::kMuted;
  if (tone == 5) face = ink::kTalk;
  switch (s) {
    case State::kHover: face = tone == 0 ? ink::kAccentHi : (tone == 5 ? ink::kTalkHi : ink::kRaisedHi); break;
    case State::kPressed:
    case State::kChecked: face = tone == 0 ? ink::kAccentLo : (tone == 5 ? darken(ink::kTalk, .2) : ink::kSunken); break;
    case State::kDisabled: face = mix(face, ink::kPanel, .6), fg = ink::kDim; break;
    default: break;
  }
  return {face, tone == 0 ? darken(face, .25) : ink::kLine, fg};
}

void face(cairo_t* cr, double w, double h, double r, const Look& l, State s) {
  const double down = s == State::kPressed || s == State::kChecked ? 1 : 0;
  rounded_rect(cr, 0.5, 0.5 + down, w - 1, h - 1 - down, r);
  fill_vgradient(cr, 0, h, lighten(l.face, s == State::kPressed ? 0 : .08), darken(l.face, .08));
  rounded_rect(cr, 0.5, 0.5 + down, w - 1, h - 1 - down, r);
  set_color(cr, l.edge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

}  // namespace

void draw_button(cairo_t* cr, const Piece& whole) {
  fill_back(cr, whole);
  Piece p = whole;
  if (whole.band_h > 0) {
    cairo_translate(cr, 0, whole.band_top);
    p.h = whole.band_h;
  }
  const int tone = p.variant;
  const Look l = look_of(tone, p.state);
  const double down = p.state == State::kPressed ? 1 : 0;
  if (tone == 3) {  // flat glyph: only a soft plate on hover and press
    if (p.state == State::kHover || p.state == State::kPressed) {
      rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, 4);
      set_color(cr, p.state == State::kPressed ? 0xC9D3DE : 0xDDE4EC);
      cairo_fill(cr);
    }
    set_color(cr, p.state == State::kDisabled ? 0xB5BDC6 : (p.state == State::kNormal ? 0x4A5866 : ink::kAccentLo));
  } else if (tone == 2) {  // close box of a dialog
    if (p.state == State::kHover || p.state == State::kPressed) {
      rounded_rect(cr, 1.5, 1.5, p.w - 3, p.w - 3, 4);
      set_color(cr, p.state == State::kPressed ? darken(ink::kAlarm, .25) : ink::kAlarm);
      cairo_fill(cr);
      set_color(cr, ink::kText);
    } else {
      set_color(cr, p.state == State::kDisabled ? ink::kDim : ink::kMuted);
    }
  } else {
    face(cr, p.w, p.h, std::min(6.0, p.h / 3.0), l, p.state);
    set_color(cr, l.fg);
  }
  const double gs = std::min(p.w, p.h) * (tone >= 2 ? 0.9 : 0.7);
  if (*p.label) {
    // A label keeps clear of the face's edges (and of the glyph before it):
    // it shrinks rather than touch them.
    constexpr double kPad = 6, kGap = 4;
    double tx = kPad;
    if (p.glyph != Glyph::kNone) {
      const double lg = std::min(gs, p.h * 0.52);
      glyph(cr, p.glyph, kPad, (p.h - lg) / 2 + down, lg);
      tx = kPad + lg + kGap;
    }
    const double room = p.w - tx - kPad;
    const double px = fitting_px(cr, p.label, room, std::min(13.0, p.h * 0.42));
    text_centred(cr, p.label, tx, down, room, p.h, px, l.fg);
  } else if (p.glyph != Glyph::kNone) {
    glyph(cr, p.glyph, (p.w - gs) / 2, (p.h - gs) / 2 + down, gs);
  }
}

// 0 idle (free to talk), 1 request sent / pressed, 2 busy or not available,
// 3 the user holds the floor.
void draw_talk(cairo_t* cr, const Piece& p) {
  fill_all(cr, p.w, p.h, ink::kPanel);
  static const struct { unsigned face; const char* text; Glyph g; } kinds[] = {
      {ink::kTalk, "PUSH TO TALK", Glyph::kMic},
      {darken(ink::kTalk, .25), "REQUESTING...", Glyph::kMic},
      {0x3A3320, "CHANNEL BUSY", Glyph::kSpeaker},
      {ink::kOnAir, "ON AIR", Glyph::kMic},
  };
  const auto& k = kinds[p.variant];
  Look l{k.face, darken(k.face, .3), p.variant == 2 ? ink::kBusy : 0xFFFFFF};
  face(cr, p.w, p.h, 8, l, p.variant == 1 ? State::kPressed : State::kNormal);
  if (p.variant == 2) {  // an amber rim says someone else holds the floor
    rounded_rect(cr, 1.5, 1.5, p.w - 3, p.h - 3, 7);
    set_color(cr, ink::kBusy);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  if (p.variant == 3) {  // the on-air lamp
    set_color(cr, 0xFFFFFF);
    cairo_arc(cr, 22, p.h / 2.0, 5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  set_color(cr, l.fg);
  glyph(cr, k.g, 64, (p.h - 26) / 2.0 + (p.variant == 1), 26);
  text_centred(cr, k.text, 40, p.variant == 1, p.w - 40, p.h, 17, l.fg);
}

void draw_emergency(cairo_t* cr, const Piece& p) {
  fill_back(cr, p);
  const bool off = p.state == State::kDisabled;
  const bool on = p.state == State::kPressed;
  unsigned body = off ? 0x3A2E2E : (p.state == State::kHover ? ink::kAlarmHi : ink::kAlarm);
  if (on) body = darken(ink::kAlarm, .2);
  rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, 7);
  set_color(cr, body);
  cairo_fill(cr);
  // Hazard stripes at both ends.
  cairo_save(cr);
  rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, 7);
  cairo_clip(cr);
  set_color(cr, off ? 0x4A4030 : ink::kHazard);
  for (double x0 : {0.0, p.w - 34.0})
    for (double x = x0 - 20; x < x0 + 34; x += 12) {
      cairo_move_to(cr, x, p.h);
      cairo_line_to(cr, x + 6, p.h);
      cairo_line_to(cr, x + 6 + p.h, 0);
      cairo_line_to(cr, x + p.h, 0);
      cairo_close_path(cr);
    }
  cairo_rectangle(cr, 34, 0, p.w - 68, p.h);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_fill(cr);
  cairo_restore(cr);
  set_color(cr, body);
  cairo_rectangle(cr, 34, 0, p.w - 68, p.h);
  cairo_fill(cr);
  rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, 7);
  set_color(cr, on ? 0xFFFFFF : darken(body, .35));
  cairo_set_line_width(cr, on ? 2 : 1);
  cairo_stroke(cr);
  text_centred(cr, on ? "EMERGENCY - ON AIR" : p.label, 34, on, p.w - 68, p.h, 16, off ? 0x8A7A7A : 0xFFFFFF);
}

// Ready (normal), floor asked for (pressed: also the face of the key held
// down), the user holds the floor (checked), not available (disabled).
void draw_tile_talk(cairo_t* cr, const Piece& p) {
  fill_all(cr, p.w, p.h, ink::kLight);
  const bool off = p.state == State::kDisabled, asking = p.state == State::kPressed;
  const bool holding = p.state == State::kChecked;
  const unsigned body = off ? 0xD5DAE0 : holding ? ink::kOnAir : asking ? darken(ink::kTalk, .25) : ink::kTalk;
  Look l{body, darken(body, .25), off ? 0x9AA4AEu : 0xFFFFFFu};
  face(cr, p.w, p.h, 7, l, asking ? State::kPressed : State::kNormal);
  set_color(cr, l.fg);
  if (holding) {  // the on-air lamp, as on the PTT window's key
    cairo_arc(cr, 18, p.h / 2.0, 5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  const double down = asking ? 1 : 0;
  glyph(cr, Glyph::kMic, 30, (p.h - 22) / 2.0 + down, 22);
  text_centred(cr, holding ? "ON AIR" : asking ? "REQUESTING" : "TALK", 50, down, p.w - 56, p.h, 15, l.fg);
}

// 0 square box, 1 radio, 2 audio switch, 3 select-all, 4 toggle chip with a
// label, 5 small box with a label.
void draw_check(cairo_t* cr, const Piece& p) {
  fill_all(cr, p.w, p.h, p.back);
  const bool checked = p.state == State::kChecked, off = p.state == State::kDisabled;
  const bool light = p.back == ink::kLight || p.back == ink::kLight2 || p.back == 0xFFFFFF;
  const unsigned rim = off ? (light ? 0xC8CED5 : ink::kDim) : (p.state == State::kHover ? ink::kAccent : (light ? 0x8794A1 : ink::kMuted));
  switch (p.variant) {
    case 0:
    case 5: {
      const double s = std::min(p.h, 20) - 3;
      rounded_rect(cr, 1.5, (p.h - s) / 2, s, s, 3);
      set_color(cr, checked ? ink::kAccent : (light ? 0xFFFFFF : ink::kSunken));
      cairo_fill_preserve(cr);
      set_color(cr, checked ? ink::kAccentLo : rim);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      if (checked) {
        set_color(cr, 0xFFFFFF);
        glyph(cr, Glyph::kCheck, 1.5, (p.h - s) / 2, s);
      }
      if (*p.label) text_centred(cr, p.label, s + 3, 0, p.w - s - 3, p.h, 10, light ? 0x3A4653 : ink::kText);
      break;
    }
    case 1:
      cairo_arc(cr, p.w / 2.0, p.h / 2.0, p.h / 2.0 - 2, 0, 2 * M_PI);
      set_color(cr, 0xFFFFFF);
      cairo_fill_preserve(cr);
      set_color(cr, checked ? ink::kAccent : rim);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      if (checked) {
        set_color(cr, ink::kAccent);
        cairo_arc(cr, p.w / 2.0, p.h / 2.0, p.h / 4.0, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      break;
    case 2:
      rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, 5);
      set_color(cr, checked ? ink::kAccent : 0xE3E8ED);
      cairo_fill(cr);
      set_color(cr, checked ? 0xFFFFFF : 0x6B7785);
      glyph(cr, p.glyph, (p.w - 20) / 2.0, (p.h - 20) / 2.0, 20);
      break;
    case 3: {
      Look l = look_of(1, p.state);
      if (checked) l = {ink::kAccent, ink::kAccentLo, 0xFFFFFF};
      face(cr, p.w, p.h, 6, l, p.state);
      set_color(cr, l.fg);
      glyph(cr, Glyph::kCheck, (p.w - 16) / 2.0, 5, 16);
      text_centred(cr, p.label, 0, 20, p.w, 20, 10, l.fg);
      break;
    }
    case 4: {
      rounded_rect(cr, 0.5, 0.5, p.w - 1, p.h - 1, p.h / 2.0);
      set_color(cr, checked ? ink::kTalk : 0xD5DAE0);
      cairo_fill(cr);
      set_color(cr, 0xFFFFFF);
      cairo_arc(cr, checked ? p.w - p.h / 2.0 : p.h / 2.0, p.h / 2.0, p.h / 2.0 - 4, 0, 2 * M_PI);
      cairo_fill(cr);
      const double tx = checked ? 6 : p.h;
      // The knob's side and the green say on; the label only names the switch.
      text_centred(cr, p.label, tx, 0, p.w - p.h - 6, p.h, 9, checked ? 0xFFFFFF : 0x4A5866);
      break;
    }
    default: break;
  }
}

void draw_tab(cairo_t* cr, const Piece& p) {
  fill_all(cr, p.w, p.h, p.back);
  const bool sel = p.state == State::kPressed;
  const bool off = p.state == State::kDisabled;
  unsigned face_c = sel ? ink::kLight2 : (p.state == State::kHover ? ink::kRaisedHi : ink::kRaised);
  if (off) face_c = mix(ink::kRaised, ink::kPanel, .6);
  // Rounded at the top only; the selected tab joins the page below.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, 1, p.h);
  cairo_line_to(cr, 1, 6);
  cairo_arc(cr, 7, 6, 6, M_PI, 1.5 * M_PI);
  cairo_arc(cr, p.w - 8, 6, 6, 1.5 * M_PI, 2 * M_PI);
  cairo_line_to(cr, p.w - 2, p.h);
  cairo_close_path(cr);
  set_color(cr, face_c);
  cairo_fill(cr);
  if (sel) {
    set_color(cr, ink::kAccent);
    cairo_rectangle(cr, 8, 1, p.w - 17, 3);
    cairo_fill(cr);
  }
  unsigned fg = sel ? 0x1C2229 : (off ? ink::kDim : ink::kText);
  if (p.variant == 1 && !sel) fg = ink::kMuted;  // a channel that is not recorded
  text_centred(cr, p.label, 0, 2, p.w, p.h - 2, 12, fg);
}

// 0 channel, 1 channel filled up to the thumb, 2 thumb, 3 thumb while dragged.
void draw_slider(cairo_t* cr, const Piece& p) {
  if (p.variant >= 2) {
    // The thumb's top-left pixel is its transparent colour: the key, on the
    // pass that finds the edge pixels the key must not tint.
    fill_all(cr, p.w, p.h, p.back);
    rounded_rect(cr, 1.5, 3.5, p.w - 3, p.h - 7, 3);
    set_color(cr, p.variant == 3 ? ink::kAccentHi : 0xF4F6F8);
    cairo_fill_preserve(cr);
    set_color(cr, p.variant == 3 ? ink::kAccentLo : 0x6B7785);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    set_color(cr, p.variant == 3 ? 0xFFFFFF : 0x8794A1);
    cairo_rectangle(cr, p.w / 2.0 - 0.5, 8, 1, p.h - 16);
    cairo_fill(cr);
    return;
  }
  fill_all(cr, p.w, p.h, p.back);
  rounded_rect(cr, 3, p.h / 2.0 - 3, p.w - 6, 6, 3);
  set_color(cr, p.variant == 1 ? ink::kAccent : 0xC9D1DA);
  cairo_fill(cr);
  // Volume marks: the wedge grows to the right.
  set_color(cr, p.variant == 1 ? ink::kAccentLo : 0xA7B1BC);
  for (int i = 1; i < 5; ++i) {
    const double x = 3 + (p.w - 6) * i / 5.0;
    cairo_rectangle(cr, std::round(x), p.h / 2.0 + 5, 1, 3);
  }
  cairo_fill(cr);
}

}  // namespace corvala::art
