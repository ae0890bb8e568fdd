/*
 * Runs the colour decision on made-up environments, so the result does not depend on where the
 * tests run, and compares assembled text byte for byte with colour on and off.
 */
#include "term_style.h"

#include <gtest/gtest.h>

namespace vorn {

TEST(TermStyleTest, ColorDecisionFollowsTheFirstRuleThatApplies) {
  struct Case {
    ColorEnv env;
    bool is_terminal;
    bool color;
  };
  const ColorEnv none;
  // Variables not named in a row are unset, which differs from empty: an empty NO_COLOR is passed
  // over and TERM decides, while an empty CI still turns colour on. Rows with two variables pin
  // the order of the rules, as CLICOLOR_FORCE=1 winning over CLICOLOR=0.
  std::vector<Case> cases = {
      {none, false, false},
      {none, true, false},  // a terminal of unknown kind
      {{.term = "xterm"}, true, true},
      {{.term = "xterm"}, false, false},
      {{.term = ""}, true, true},
      {{.term = "dumb"}, true, false},
      {{.term = "dumb", .ci = "true"}, true, true},
      {{.ci = ""}, true, true},
      {{.clicolor = "1"}, true, true},
      {{.clicolor = ""}, true, true},
      {{.clicolor = "1"}, false, false},
      {{.clicolor = "0", .term = "xterm"}, true, false},
      {{.clicolor = "0", .ci = "1"}, true, false},
      {{.no_color = "1", .term = "xterm"}, true, false},
      {{.no_color = "", .term = "xterm"}, true, true},
      {{.clicolor_force = "1"}, false, true},
      {{.clicolor_force = "1", .clicolor = "0"}, false, true},
      {{.clicolor_force = ""}, false, false},
      {{.no_color = "1", .clicolor_force = "1"}, false, false},
      {{.no_color = "", .clicolor_force = "1"}, false, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(color_wanted(cases[i].env, cases[i].is_terminal), cases[i].color) << "case " << i;
  }
}

TEST(TermStyleTest, SpansPutEffectsBeforeColour) {
  // Each span ends with its own reset, and the last one, which has no text, still writes its bold
  // and reset codes.
  StyledText text(true);
  text.plain("a ")
      .styled({.bold = true, .underline = true}, "Usage:")
      .styled({.bold = true, .color = Color::kRed}, "error:")
      .styled({.color = Color::kGreen}, "tip:")
      .styled({.bold = true, .color = Color::kYellow}, "x")
      .styled({.bold = true}, "");
  EXPECT_EQ(text.str(),
            "a \x1b[1m\x1b[4mUsage:\x1b[0m\x1b[1m\x1b[31merror:\x1b[0m\x1b[32mtip:\x1b[0m"
            "\x1b[1m\x1b[33mx\x1b[0m\x1b[1m\x1b[0m");
}

TEST(TermStyleTest, WithoutColourOnlyTheTextRemains) {
  // Built without colour itself, because append would carry over any codes it held.
  StyledText inner(false);
  inner.styled({.color = Color::kGreen}, "b");
  StyledText text(false);
  text.plain("a ").styled({.bold = true, .underline = true}, "Usage:").append(inner);
  EXPECT_EQ(text.str(), "a Usage:b");
}

}  // namespace vorn
