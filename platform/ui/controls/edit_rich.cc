// The rich-edit subset: selections by character range, the selected text,
// character formats by run (colour, bold, underline, size, face, link),
// the background colour and the event mask.
#include <algorithm>
#include <cstring>

#include "platform/ui/controls/edit_control.h"

namespace platform::ui {

// Zero is a valid answer to several messages, so `handled` is what tells the caller whether the
// message was dealt with here.
LRESULT EditControl::rich_message(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = true;
  switch (msg) {
    case EM_EXGETSEL:
      if (lp) *reinterpret_cast<CHARRANGE*>(lp) = {static_cast<LONG>(model_.sel_start()), static_cast<LONG>(model_.sel_end())};
      return 0;
    case EM_EXSETSEL: {
      if (!lp) return 0;
      const auto* r = reinterpret_cast<const CHARRANGE*>(lp);
      // The rules of set_sel() apply: {0, -1} selects the whole text. The result is read back
      // afterwards because the range may have been clamped.
      model_.set_sel(r->cpMin, r->cpMax);
      after_move();
      return static_cast<LRESULT>(model_.sel_end());
    }
    case EM_GETSELTEXT: {
      const std::string s = model_.selected();
      if (lp) std::memcpy(reinterpret_cast<char*>(lp), s.c_str(), s.size() + 1);
      return static_cast<LRESULT>(s.size());
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEA*>(lp);
      if (!tr || !tr->lpstrText) return 0;
      const auto n = static_cast<long>(model_.text().size());
      // Both ends are clamped so the copy stays inside the text. With ten bytes, {4, -1} copies
      // six, and the reversed {8, 3} gives b = 8 and an empty string.
      const long a = std::clamp<long>(tr->chrg.cpMin, 0, n);
      const long b = tr->chrg.cpMax < 0 ? n : std::clamp<long>(tr->chrg.cpMax, a, n);
      std::memcpy(tr->lpstrText, model_.text().data() + a, static_cast<std::size_t>(b - a));
      tr->lpstrText[b - a] = '\0';
      return b - a;
    }
    case EM_GETTEXTLENGTHEX: return static_cast<LRESULT>(model_.text().size());
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = background_;
      // A nonzero wParam asks for the system window colour, and lParam is then ignored.
      background_ = wp ? GetSysColor(COLOR_WINDOW) : static_cast<COLORREF>(lp);
      InvalidateRect(hwnd(), nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case EM_SETEVENTMASK: {
      const DWORD old = event_mask_;
      event_mask_ = static_cast<DWORD>(lp);
      return static_cast<LRESULT>(old);
    }
    case EM_GETEVENTMASK: return static_cast<LRESULT>(event_mask_);
    case EM_AUTOURLDETECT: return 0;
    case EM_GETCHARFORMAT: {
      auto* cf = reinterpret_cast<CHARFORMATA*>(lp);
      if (!cf) return 0;
      // With no selection the answer is the format the next typed text would get. With one, the
      // first selected byte speaks for the whole range, even if formats differ further on.
      std::uint16_t idx = insert_format_;
      if (wp == SCF_DEFAULT) {
        idx = 0;
      } else if (model_.has_selection()) {
        idx = run_of_[model_.sel_start()];
      }
      const EditRunFormat& f = formats_[idx];
      const LOGFONTA lf = base_font();
      cf->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_LINK | CFM_COLOR | CFM_SIZE | CFM_FACE;
      cf->dwEffects = (f.bold ? CFE_BOLD : 0) | (f.italic ? CFE_ITALIC : 0) | (f.underline ? CFE_UNDERLINE : 0) |
                      (f.link ? CFE_LINK : 0) | (f.auto_color ? CFE_AUTOCOLOR : 0);
      cf->crTextColor = f.auto_color ? GetSysColor(COLOR_WINDOWTEXT) : f.color;
      // Twips are 1/1440 inch, so a pixel at 96 DPI is 15 of them: a font height of -16 gives 240
      // twips, or 12 points.
      cf->yHeight = f.twips ? f.twips : std::abs(lf.lfHeight) * 15;
      const std::string face = f.face.empty() ? std::string(lf.lfFaceName) : f.face;
      std::strncpy(cf->szFaceName, face.c_str(), LF_FACESIZE - 1);
      // strncpy writes no terminator when the name fills the space it is given.
      cf->szFaceName[LF_FACESIZE - 1] = '\0';
      return static_cast<LRESULT>(cf->dwMask);
    }
    case EM_SETCHARFORMAT: {
      const auto* cf = reinterpret_cast<const CHARFORMATA*>(lp);
      if (!cf) return 0;
      // Changes just the attributes named in the mask, so making mixed text bold keeps each run's
      // colour and face. It works on a copy because intern() may grow formats_ and move its
      // elements.
      auto apply = [cf](EditRunFormat f) {
        if (cf->dwMask & CFM_COLOR) {
          f.auto_color = (cf->dwEffects & CFE_AUTOCOLOR) != 0;
          f.color = cf->crTextColor;
        }
        if (cf->dwMask & CFM_BOLD) f.bold = (cf->dwEffects & CFE_BOLD) != 0;
        if (cf->dwMask & CFM_ITALIC) f.italic = (cf->dwEffects & CFE_ITALIC) != 0;
        if (cf->dwMask & CFM_UNDERLINE) f.underline = (cf->dwEffects & CFE_UNDERLINE) != 0;
        if (cf->dwMask & CFM_LINK) f.link = (cf->dwEffects & CFE_LINK) != 0;
        if (cf->dwMask & CFM_SIZE) f.twips = cf->yHeight;
        // The name may fill the array without a terminator, so the length is bounded.
        if (cf->dwMask & CFM_FACE) f.face = std::string(cf->szFaceName, strnlen(cf->szFaceName, LF_FACESIZE));
        return f;
      };
      // Returns the index of an equal format or appends a new one. Entries are not removed here,
      // so indexes held in run_of_ stay valid. Once the table has 0xFFFF entries, a new format
      // falls back to index 0, as a larger index would not fit 16 bits.
      auto intern = [this](const EditRunFormat& f) -> std::uint16_t {
        for (std::size_t i = 0; i < formats_.size(); ++i)
          if (formats_[i] == f) return static_cast<std::uint16_t>(i);
        if (formats_.size() >= 0xFFFF) return 0;
        formats_.push_back(f);
        return static_cast<std::uint16_t>(formats_.size() - 1);
      };
      if (wp & SCF_ALL) {
        for (auto& r : run_of_) r = intern(apply(formats_[r]));
        insert_format_ = intern(apply(formats_[insert_format_]));
      } else if (wp & SCF_SELECTION) {
        if (model_.has_selection()) {
          // Goes byte by byte because the selection may span several formats, each of which gets
          // its own changed version.
          for (std::size_t i = model_.sel_start(); i < model_.sel_end(); ++i) run_of_[i] = intern(apply(formats_[run_of_[i]]));
        } else {
          // With nothing selected, existing text keeps its look and the change waits for the next
          // insertion.
          insert_format_ = intern(apply(formats_[insert_format_]));
        }
      } else {
        // The default format is changed in place, so bytes that use index 0 follow without
        // touching run_of_.
        formats_[0] = apply(formats_[0]);
      }
      // Size or face may have changed, so the cached line height and wrapping are dropped before
      // the scroll range is worked out from them.
      line_h_ = 0;
      relayout();
      update_scroll_info();
      InvalidateRect(hwnd(), nullptr, TRUE);
      return TRUE;
    }
    case WM_SETCURSOR: return link_notify(msg, wp, 0) ? TRUE : default_proc(msg, wp, lp);
    default: *handled = false; return 0;
  }
}

}  // namespace platform::ui
