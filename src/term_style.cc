#include "term_style.h"

#include "console.h"
#include "environment.h"

namespace vorn {

namespace {

bool set_and_not_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string_view color_code(Color color) {
  switch (color) {
    case Color::kRed:
      return "\x1b[31m";
    case Color::kGreen:
      return "\x1b[32m";
    case Color::kYellow:
      return "\x1b[33m";
    case Color::kNone:
      break;
  }
  return "";
}

}  // namespace

bool color_wanted(const ColorEnv& env, bool is_terminal) {
  if (set_and_not_empty(env.no_color)) return false;
  if (set_and_not_empty(env.clicolor_force)) return true;
  if (env.clicolor == "0") return false;
  if (!is_terminal) return false;
  if (env.term && *env.term != "dumb") return true;
  // Reached only on a terminal whose TERM is unset or "dumb"; being set is enough here, even to an
  // empty value.
  return env.clicolor || env.ci;
}

bool stream_wants_color(int fd) {
  ColorEnv env{.no_color = environment_variable("NO_COLOR"),
               .clicolor_force = environment_variable("CLICOLOR_FORCE"),
               .clicolor = environment_variable("CLICOLOR"),
               .term = environment_variable("TERM"),
               .ci = environment_variable("CI")};
  return color_wanted(env, is_terminal(fd));
}

StyledText& StyledText::plain(std::string_view text) {
  text_ += text;
  return *this;
}

StyledText& StyledText::styled(Style style, std::string_view text) {
  if (!color_) return plain(text);
  if (style.bold) text_ += "\x1b[1m";
  if (style.underline) text_ += "\x1b[4m";
  text_ += color_code(style.color);
  text_ += text;
  text_ += "\x1b[0m";
  return *this;
}

StyledText& StyledText::append(const StyledText& other) {
  // The other text is copied as already rendered, so its codes stay in even when this object has
  // colour off.
  text_ += other.text_;
  return *this;
}

}  // namespace vorn
