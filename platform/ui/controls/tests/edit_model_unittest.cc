// The edit text model: typing, deleting, caret moves and selection by keys,
// the text limit, single-line rules, UTF-8 stepping.
#include "platform/ui/controls/edit_model.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_types.h"

namespace platform::ui {
namespace {

using KR = EditModel::KeyResult;

// A step: a character (c != 0) or a key with modifiers.
struct Step {
  // Zero marks a key step, so a NUL character cannot be expressed as a step.
  unsigned char c = 0;
  unsigned vk = 0;
  bool shift = false;
  bool ctrl = false;
};
Step ch(unsigned char c) { return Step{c}; }
Step k(unsigned vk, bool shift = false, bool ctrl = false) { return Step{0, vk, shift, ctrl}; }

struct Case {
  // Also becomes the name of the generated test, so it must be unique and use only letters, digits
  // and underscores.
  const char* name;
  bool multiline;
  const char* start;
  // Signed, because set_sel gives negative positions a meaning of their own; the expected offsets
  // below are plain byte positions.
  long long sel_from, sel_to;
  std::vector<Step> steps;
  const char* text;
  std::size_t sel_start, sel_end;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EditModelCases : public ::testing::TestWithParam<Case> {};

TEST_P(EditModelCases, KeysGiveTextAndSelection) {
  const Case& c = GetParam();
  // The flags are, in order, multiline, read-only and digits only.
  EditModel m(EditModel::Options{c.multiline, false, false});
  m.set_text(c.start);
  // Must follow set_text, since the positions refer to the new text.
  m.set_sel(c.sel_from, c.sel_to);
  for (const Step& s : c.steps) {
    if (s.c) {
      m.on_char(s.c);
    } else {
      m.on_key(s.vk, s.shift, s.ctrl);
    }
  }
  EXPECT_EQ(m.text(), c.text);
  EXPECT_EQ(m.sel_start(), c.sel_start);
  EXPECT_EQ(m.sel_end(), c.sel_end);
}

// Offsets count bytes. In utf8_character_is_one_step, Left goes from 4 to 1 over a three-byte
// character and Delete then removes all three. In down_keeps_column, the second line starts at 5,
// so column 2 is offset 7 and the typed character leaves the caret at 8.
INSTANTIATE_TEST_SUITE_P(
    Table, EditModelCases,
    ::testing::Values(
        Case{"type_at_end", false, "ab", 2, 2, {ch('c'), ch('d')}, "abcd", 4, 4},
        Case{"type_replaces_selection", false, "hello", 1, 4, {ch('X')}, "hXo", 2, 2},
        Case{"backspace_deletes_before", false, "abc", 2, 2, {ch(0x08)}, "ac", 1, 1},
        Case{"backspace_at_start_does_nothing", false, "abc", 0, 0, {ch(0x08)}, "abc", 0, 0},
        Case{"delete_removes_after", false, "abc", 1, 1, {k(VK_DELETE)}, "ac", 1, 1},
        Case{"shift_left_selects", false, "abcd", 4, 4, {k(VK_LEFT, true), k(VK_LEFT, true)}, "abcd", 2, 4},
        Case{"left_collapses_selection_to_start", false, "abcd", 1, 3, {k(VK_LEFT)}, "abcd", 1, 1},
        Case{"home_end", false, "abcd", 2, 2, {k(VK_HOME), ch('<'), k(VK_END), ch('>')}, "<abcd>", 6, 6},
        Case{"shift_home_selects_to_start", false, "abcd", 3, 3, {k(VK_HOME, true)}, "abcd", 0, 3},
        Case{"ctrl_a_selects_all", false, "abcd", 1, 1, {k('A', false, true)}, "abcd", 0, 4},
        Case{"ctrl_right_jumps_words", false, "one two", 0, 0, {k(VK_RIGHT, false, true)}, "one two", 4, 4},
        Case{"utf8_character_is_one_step", false, "a\xea\xb0\x80" "b", 4, 4, {k(VK_LEFT), k(VK_DELETE)}, "ab", 1, 1},
        Case{"single_line_ignores_enter", false, "ab", 2, 2, {ch('\r')}, "ab", 2, 2},
        Case{"multiline_enter_breaks_line", true, "ab", 1, 1, {ch('\r')}, "a\r\nb", 3, 3},
        Case{"backspace_removes_whole_line_break", true, "a\r\nb", 3, 3, {ch(0x08)}, "ab", 1, 1},
        Case{"down_keeps_column", true, "abc\r\nxyz", 2, 2, {k(VK_DOWN), ch('!')}, "abc\r\nxy!z", 8, 8},
        Case{"up_on_first_line_stays", true, "abc\r\nxyz", 1, 1, {k(VK_UP)}, "abc\r\nxyz", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The range reported after an edit is the one the text lost and gained,
// including the character Backspace or Delete took beside an empty selection.
TEST(EditModel, LastChangeIsTheRangeReplaced) {
  struct Change {
    const char* name;
    bool multiline;
    const char* start;
    long long sel_from, sel_to;
    Step step;
    // All three are in bytes: typing X over positions 1 to 4 of "hello" removes 3 at offset 1 and
    // inserts 1, while Enter inserts the two bytes of a line break.
    std::size_t at, removed, inserted;
  };
  const Change cases[] = {
      {"backspace", false, "abc", 2, 2, ch(0x08), 1, 1, 0},
      {"backspace_utf8", false, "a\xea\xb0\x80", 4, 4, ch(0x08), 1, 3, 0},
      {"backspace_line_break", true, "a\r\nb", 3, 3, ch(0x08), 1, 2, 0},
      {"delete", false, "abc", 1, 1, k(VK_DELETE), 1, 1, 0},
      {"delete_line_break", true, "a\r\nb", 1, 1, k(VK_DELETE), 1, 2, 0},
      {"type_over_selection", false, "hello", 1, 4, ch('X'), 1, 3, 1},
      {"enter", true, "ab", 1, 1, ch('\r'), 1, 0, 2},
  };
  for (const Change& c : cases) {
    SCOPED_TRACE(c.name);
    EditModel m(EditModel::Options{c.multiline, false, false});
    m.set_text(c.start);
    m.set_sel(c.sel_from, c.sel_to);
    // Stops at a step that changed nothing, as the range checked below would then not belong to
    // it.
    ASSERT_EQ(c.step.c ? m.on_char(c.step.c) : m.on_key(c.step.vk, false, false), KR::kChanged);
    EXPECT_EQ(m.last_change().at, c.at);
    EXPECT_EQ(m.last_change().removed, c.removed);
    EXPECT_EQ(m.last_change().inserted, c.inserted);
  }
}

TEST(EditModel, LimitCutsTypedAndPastedText) {
  EditModel m;
  m.set_limit(5);
  m.set_text("abc");
  m.set_sel(3, 3);
  bool truncated = false;
  // Three of five bytes are used, so only "de" fits. The call still succeeds, and the cut shows
  // only in the flag.
  EXPECT_TRUE(m.replace_selection("defgh", &truncated));
  EXPECT_TRUE(truncated);
  EXPECT_EQ(m.text(), "abcde");
  EXPECT_EQ(m.on_char('x'), KR::kIgnored);
  EXPECT_EQ(m.text(), "abcde");
}

TEST(EditModel, LimitNeverSplitsACharacter) {
  EditModel m;
  m.set_limit(3);
  m.set_text("a");
  m.set_sel(1, 1);
  // Cutting at the byte limit would leave the first two bytes of a character, which is invalid
  // UTF-8, so nothing is inserted at all.
  m.replace_selection("\xea\xb0\x80\xea\xb0\x80");  // two 3-byte characters, room for 2 bytes
  EXPECT_EQ(m.text(), "a");
}

TEST(EditModel, SingleLinePasteStopsAtLineBreak) {
  EditModel m;
  // A default model is single-line: everything from the break onwards is dropped, not joined to
  // the first line.
  m.replace_selection("first\r\nsecond");
  EXPECT_EQ(m.text(), "first");
}

TEST(EditModel, SetSelRulesOfWin32) {
  EditModel m;
  m.set_text("hello");
  // An end of -1 stands for the end of the text, which also leaves the caret at 5 for the next
  // check.
  m.set_sel(0, -1);
  EXPECT_EQ(m.selected(), "hello");
  m.set_sel(-1, 0);  // removes the selection, caret stays
  EXPECT_FALSE(m.has_selection());
  EXPECT_EQ(m.caret(), 5u);
  m.set_sel(4, 1);  // reversed: the caret is at the second position
  EXPECT_EQ(m.sel_start(), 1u);
  EXPECT_EQ(m.sel_end(), 4u);
  EXPECT_EQ(m.caret(), 1u);
  // Positions past the end are clamped to the text length, here 5.
  m.set_sel(2, 99);
  EXPECT_EQ(m.sel_end(), 5u);
}

TEST(EditModel, ReadOnlyRefusesChangesButCopies) {
  EditModel m(EditModel::Options{false, true, false});
  m.set_text("keep");
  // With everything selected, any key that got through would visibly alter the text.
  m.set_sel(0, -1);
  EXPECT_EQ(m.on_char('x'), KR::kIgnored);
  EXPECT_EQ(m.on_key(VK_DELETE, false, false), KR::kIgnored);
  // Cut falls back to a plain copy, as the text may be read but not removed.
  EXPECT_EQ(m.on_key('X', false, true), KR::kCopy);
  EXPECT_EQ(m.on_key('V', false, true), KR::kIgnored);
  EXPECT_EQ(m.text(), "keep");
}

TEST(EditModel, NumberStyleTakesDigitsOnly) {
  EditModel m(EditModel::Options{false, false, true});
  // The minus sign is refused as well as the letter, so negative numbers cannot be typed.
  for (unsigned char c : std::string("4a2-"))
    m.on_char(c);
  EXPECT_EQ(m.text(), "42");
}

TEST(EditModel, Lines) {
  EditModel m(EditModel::Options{true, false, false});
  m.set_text("ab\r\ncde\r\n");
  EXPECT_EQ(m.line_count(), 3u);
  EXPECT_EQ(m.line_index(1), 4u);
  EXPECT_EQ(m.line_length(1), 3u);
  EXPECT_EQ(m.line_length(2), 0u);
  EXPECT_EQ(m.line_from_char(5), 1u);
  // A line number past the last gives the end of the text, 9, rather than an error value.
  EXPECT_EQ(m.line_index(7), m.text().size());
}

}  // namespace
}  // namespace platform::ui
