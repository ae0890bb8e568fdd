// Terminal styling of text: whether a stream gets colour, decided from the
// colour variables of the environment and whether the stream is a terminal,
// and styled spans written as ANSI SGR sequences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The environment variables that bear on colour; nullopt when unset.
struct ColorEnv {
  std::optional<std::string> no_color;        // NO_COLOR
  std::optional<std::string> clicolor_force;  // CLICOLOR_FORCE
  std::optional<std::string> clicolor;        // CLICOLOR
  std::optional<std::string> term;            // TERM
  std::optional<std::string> ci;              // CI
};

// The first rule that applies: NO_COLOR (not empty) turns colour off,
// CLICOLOR_FORCE (not empty) on, CLICOLOR=0 off; then a stream that is no
// terminal gets none; then TERM other than "dumb", CLICOLOR or CI turns it on.
bool color_wanted(const ColorEnv& env, bool is_terminal);

// The same decision for the open descriptor `fd` and the real environment.
bool stream_wants_color(int fd);

enum class Color { kNone, kRed, kGreen, kYellow };

struct Style {
  bool bold = false;
  bool underline = false;
  Color color = Color::kNone;
};

// Text assembled from plain and styled pieces. Without colour the styles are
// dropped, so both forms hold the same characters.
class StyledText {
 public:
  explicit StyledText(bool color) : color_(color) {}

  StyledText& plain(std::string_view text);
  // Effects first (bold, underline), then the colour, the text and a reset.
  StyledText& styled(Style style, std::string_view text);
  StyledText& append(const StyledText& other);

  const std::string& str() const { return text_; }
  std::string take() && { return std::move(text_); }

 private:
  bool color_;
  std::string text_;
};

}  // namespace vorn
