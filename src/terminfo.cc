#include "terminfo.h"

#include <array>
#include <cstdio>
#include <limits>

#include "console.h"
#include "environment.h"
#include "fs.h"
#include "paths.h"
#include "utf8.h"

namespace vorn {

namespace {

// Header magic numbers of the two compiled formats.
constexpr int32_t kLegacyMagic = 0432;
constexpr int32_t kNumber32Magic = 01036;

// Positions of the used capabilities in the standard tables.
constexpr size_t kColorsIndex = 13;
constexpr size_t kSgr0Index = 39;
constexpr size_t kSgrIndex = 131;
constexpr size_t kOpIndex = 297;
constexpr size_t kSetafIndex = 359;
constexpr size_t kSetabIndex = 360;

// Values of a number or a string offset that mean absent and cancelled.
constexpr int32_t kAbsent = -1;
constexpr int32_t kCancelled = -2;

// Consumes a compiled entry front to back; every take fails past the end.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::string_view> take(size_t size) {
    if (size > bytes_.size()) return std::nullopt;
    std::string_view taken = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return taken;
  }

  // Little-endian two's complement, 2 or 4 bytes wide.
  std::optional<int32_t> take_int(size_t width) {
    auto raw = take(width);
    if (!raw) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>((*raw)[i]);
    if (width == 2) return static_cast<int16_t>(value);
    return static_cast<int32_t>(value);
  }

 private:
  std::string_view bytes_;
};

struct Header {
  int32_t magic, names_size, bool_count, num_count, str_count, table_size;
};

std::optional<Header> read_header(ByteReader& reader) {
  Header header;
  for (int32_t* field : {&header.magic, &header.names_size, &header.bool_count, &header.num_count,
                         &header.str_count, &header.table_size}) {
    auto value = reader.take_int(2);
    if (!value || *value < 0) return std::nullopt;
    *field = *value;
  }
  if (header.magic != kLegacyMagic && header.magic != kNumber32Magic) return std::nullopt;
  return header;
}

constexpr std::string_view kBuiltinPrefixes[] = {"ansi",    "Eterm",  "eterm", "iterm",
                                                 "konsole", "linux",  "mrxvt", "msyscon",
                                                 "rxvt",    "screen", "tmux",  "xterm"};

// The directory of compiled entries used when TERMINFO_DIRS has an empty entry.
constexpr std::string_view kSystemDirectory = "/usr/share/terminfo";

// ---- Expansion of % sequences ----

constexpr int kMaxFieldSize = 1024;

constexpr std::string_view kBinaryOperators = "+-*/m&|^=><AO";

// `x op y` for the operands of two 32-bit values: no overflow in 64 bits
// (the caller wraps the result); division and remainder by zero give 0.
int64_t apply_binary(char op, int64_t x, int64_t y) {
  switch (op) {
    case '+':
      return x + y;
    case '-':
      return x - y;
    case '*':
      return x * y;
    case '/':
      return y == 0 ? 0 : x / y;
    case 'm':
      return y == 0 ? 0 : x % y;
    case '&':
      return x & y;
    case '|':
      return x | y;
    case '^':
      return x ^ y;
    case '=':
      return x == y;
    case '>':
      return x > y;
    case '<':
      return x < y;
    case 'A':
      return x != 0 && y != 0;
    default:  // 'O'
      return x != 0 || y != 0;
  }
}

class Expander {
 public:
  Expander(std::string_view capability, std::span<const int32_t> params) : cap_(capability) {
    for (size_t i = 0; i < params.size() && i < params_.size(); ++i) params_[i] = params[i];
  }

  std::optional<std::string> run() {
    while (pos_ < cap_.size()) {
      char c = cap_[pos_++];
      if (c != '%') {
        out_ += c;
      } else if (!step()) {
        return std::nullopt;
      }
    }
    return std::move(out_);
  }

 private:
  // Carries out the sequence after a '%'.
  bool step() {
    if (pos_ >= cap_.size()) return false;
    char op = cap_[pos_++];
    if (kBinaryOperators.find(op) != std::string_view::npos) return binary(op);
    switch (op) {
      case '%':
        out_ += '%';
        return true;
      case 'c': {
        auto value = pop();
        if (value) out_ += static_cast<char>(*value);
        return value.has_value();
      }
      case 'p': {
        if (pos_ >= cap_.size() || cap_[pos_] < '1' || cap_[pos_] > '9') return false;
        stack_.push_back(params_[static_cast<size_t>(cap_[pos_++] - '1')]);
        return true;
      }
      case 'P': {
        int32_t* variable = variable_at_pos();
        auto value = pop();
        if (!variable || !value) return false;
        *variable = *value;
        return true;
      }
      case 'g': {
        int32_t* variable = variable_at_pos();
        if (variable) stack_.push_back(*variable);
        return variable != nullptr;
      }
      case '\'': {
        if (pos_ + 1 >= cap_.size() || cap_[pos_ + 1] != '\'') return false;
        stack_.push_back(static_cast<unsigned char>(cap_[pos_]));
        pos_ += 2;
        return true;
      }
      case '{':
        return push_constant();
      case 'i':
        // Unsigned, so that the largest parameter wraps instead of overflowing.
        for (size_t i : {0, 1})
          params_[i] = static_cast<int32_t>(static_cast<uint32_t>(params_[i]) + 1);
        return true;
      case '!':
      case '~': {
        auto value = pop();
        if (value) stack_.push_back(op == '!' ? int32_t{*value == 0} : ~*value);
        return value.has_value();
      }
      case '?':
      case ';':
        return true;
      case 't': {
        auto condition = pop();
        if (condition && *condition == 0) skip_branch(/*stop_at_else=*/true);
        return condition.has_value();
      }
      case 'e':
        // The then-part just ran: the else-part is not taken.
        skip_branch(/*stop_at_else=*/false);
        return true;
      default:
        --pos_;
        return format();
    }
  }

  std::optional<int32_t> pop() {
    if (stack_.empty()) return std::nullopt;
    int32_t value = stack_.back();
    stack_.pop_back();
    return value;
  }

  // The variable named after %P or %g: a-z dynamic, A-Z static.
  int32_t* variable_at_pos() {
    if (pos_ >= cap_.size()) return nullptr;
    char name = cap_[pos_++];
    if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<size_t>(name - 'a')];
    if (name >= 'A' && name <= 'Z') return &static_[static_cast<size_t>(name - 'A')];
    return nullptr;
  }

  bool push_constant() {
    int64_t value = 0;
    while (pos_ < cap_.size() && cap_[pos_] >= '0' && cap_[pos_] <= '9') {
      value = value * 10 + (cap_[pos_++] - '0');
      if (value > std::numeric_limits<int32_t>::max()) return false;
    }
    if (pos_ >= cap_.size() || cap_[pos_] != '}') return false;
    ++pos_;
    stack_.push_back(static_cast<int32_t>(value));
    return true;
  }

  // Pops b, then a, and pushes `a op b`.
  bool binary(char op) {
    auto b = pop();
    auto a = pop();
    if (!a || !b) return false;
    stack_.push_back(static_cast<int32_t>(apply_binary(op, *a, *b)));
    return true;
  }

  // Skips to just past the %; closing the current conditional, or past its
  // %e when `stop_at_else`. Nested conditionals are skipped whole; a
  // conditional left open runs to the end of the string.
  void skip_branch(bool stop_at_else) {
    int depth = 0;
    while (pos_ < cap_.size()) {
      if (cap_[pos_++] != '%' || pos_ >= cap_.size()) continue;
      char op = cap_[pos_++];
      if (op == '?') {
        ++depth;
      } else if (op == ';') {
        if (depth-- == 0) return;
      } else if (op == 'e' && depth == 0 && stop_at_else) {
        return;
      }
    }
  }

  // %[[:]flags][width[.precision]][doxX], as printf formats it.
  bool format() {
    std::string directive = "%";
    std::string_view flags = "# ";
    if (cap_[pos_] == ':') {
      ++pos_;
      flags = "-+# ";
    }
    while (pos_ < cap_.size() && flags.find(cap_[pos_]) != std::string_view::npos) {
      directive += cap_[pos_++];
    }
    if (!append_number(directive)) return false;
    if (pos_ < cap_.size() && cap_[pos_] == '.') {
      directive += cap_[pos_++];
      if (!append_number(directive)) return false;
    }
    if (pos_ >= cap_.size() ||
        std::string_view("doxX").find(cap_[pos_]) == std::string_view::npos) {
      return false;
    }
    char conversion = cap_[pos_++];
    directive += conversion;
    auto value = pop();
    if (!value) return false;
    std::array<char, 2 * kMaxFieldSize + 32> buffer;
    int length = conversion == 'd'
                     ? std::snprintf(buffer.data(), buffer.size(), directive.c_str(), *value)
                     : std::snprintf(buffer.data(), buffer.size(), directive.c_str(),
                                     static_cast<unsigned>(*value));
    if (length < 0 || static_cast<size_t>(length) >= buffer.size()) return false;
    out_.append(buffer.data(), static_cast<size_t>(length));
    return true;
  }

  // Copies a run of digits (a width or a precision) to `directive`.
  bool append_number(std::string& directive) {
    int value = 0;
    while (pos_ < cap_.size() && cap_[pos_] >= '0' && cap_[pos_] <= '9') {
      value = value * 10 + (cap_[pos_] - '0');
      if (value > kMaxFieldSize) return false;
      directive += cap_[pos_++];
    }
    return true;
  }

  std::string_view cap_;
  size_t pos_ = 0;
  std::array<int32_t, 9> params_{};
  std::array<int32_t, 26> dynamic_{};
  std::array<int32_t, 26> static_{};
  std::vector<int32_t> stack_;
  std::string out_;
};

// ---- Padding ----

// The size of the padding that ends `text`; 0 when `text` does not end with
// one. Its parts are told apart by their characters, so reading back from
// the '>' finds the only padding that can end there.
size_t trailing_padding_size(std::string_view text) {
  if (!text.ends_with('>')) return 0;
  size_t start = text.size() - 1;
  while (start > 0 && (text[start - 1] == '*' || text[start - 1] == '/')) --start;
  size_t digits = 0;
  size_t points = 0;
  for (; start > 0; --start) {
    char c = text[start - 1];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      break;
    }
  }
  if (digits == 0 || points > 1 || start < 2 || text.substr(start - 2, 2) != "$<") return 0;
  return text.size() - (start - 2);
}

}  // namespace

std::string without_padding(std::string_view capability) {
  std::string kept;
  kept.reserve(capability.size());
  // Only a '>' completes padding, perhaps around padding already removed:
  // removing it right there keeps `kept` free of padding at every step. A
  // character is read back over at most once: then it is removed, or the '>'
  // that stays after it ends every later reading. So the time is linear.
  for (char c : capability) {
    kept += c;
    if (c == '>') kept.resize(kept.size() - trailing_padding_size(kept));
  }
  return kept;
}

std::optional<Terminfo> parse_terminfo(std::string_view file_bytes) {
  if (file_bytes.size() > kMaxEntrySize) return std::nullopt;
  ByteReader reader(file_bytes);
  auto header = read_header(reader);
  if (!header) return std::nullopt;
  if (!reader.take(static_cast<size_t>(header->names_size)) ||
      !reader.take(static_cast<size_t>(header->bool_count))) {
    return std::nullopt;
  }
  // The numbers start on an even byte.
  if ((header->names_size + header->bool_count) % 2 != 0 && !reader.take(1)) return std::nullopt;

  Terminfo entry;
  size_t number_width = header->magic == kNumber32Magic ? 4 : 2;
  for (size_t i = 0; i < static_cast<size_t>(header->num_count); ++i) {
    auto number = reader.take_int(number_width);
    if (!number) return std::nullopt;
    if (i == kColorsIndex && *number >= 0) entry.colors = *number;
  }

  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < header->str_count; ++i) {
    auto offset = reader.take_int(2);
    if (!offset) return std::nullopt;
    offsets.push_back(*offset);
  }
  auto table = reader.take(static_cast<size_t>(header->table_size));
  if (!table) return std::nullopt;

  for (size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] == kAbsent || offsets[i] == kCancelled) continue;
    // Any other offset must start a NUL-terminated string inside the table.
    if (offsets[i] < 0) return std::nullopt;
    size_t start = static_cast<size_t>(offsets[i]);
    size_t end = table->find('\0', start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string text(table->substr(start, end - start));
    switch (i) {
      case kSgr0Index:
        entry.sgr0 = std::move(text);
        break;
      case kSgrIndex:
        entry.sgr = std::move(text);
        break;
      case kOpIndex:
        entry.op = std::move(text);
        break;
      case kSetafIndex:
        entry.setaf = std::move(text);
        break;
      case kSetabIndex:
        entry.setab = std::move(text);
        break;
    }
  }
  return entry;
}

std::optional<Terminfo> builtin_description(std::string_view name) {
  for (std::string_view prefix : kBuiltinPrefixes) {
    if (name.starts_with(prefix)) {
      return Terminfo{
          .colors = 8, .setaf = "\x1b[3%p1%dm", .setab = "\x1b[4%p1%dm", .sgr0 = "\x1b[0m"};
    }
  }
  return std::nullopt;
}

std::optional<std::string> expand_capability(std::string_view capability,
                                             std::span<const int32_t> params) {
  return Expander(capability, params).run().transform(without_padding);
}

std::optional<std::string> terminal_name(const TerminfoEnv& env) {
  if (env.term) return env.term;
  if (env.msyscon == "mintty.exe") return "msyscon";
  return std::nullopt;
}

std::vector<std::string> search_directories(const TerminfoEnv& env) {
  std::vector<std::string> dirs;
  if (env.terminfo) dirs.push_back(*env.terminfo);
  if (env.terminfo_dirs) {
    std::string_view rest = *env.terminfo_dirs;
    while (true) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      dirs.emplace_back(dir.empty() ? kSystemDirectory : dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return dirs;
  }
  if (env.home) dirs.push_back(join_path(*env.home, ".terminfo"));
  for (const char* dir :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
    dirs.emplace_back(dir);
  }
  return dirs;
}

std::optional<Terminfo> find_description(const TerminfoEnv& env) {
  std::optional<std::string> name = terminal_name(env);
  if (!name) return std::nullopt;
  // A name is one file name in the database; one that would lead elsewhere
  // (a "/" in it, or a dot directory) names no terminal.
  if (name->find('/') != std::string::npos || *name == "." || *name == "..") return std::nullopt;
  if (!name->empty()) {
    // The first character, or the first byte when the name is not UTF-8.
    Utf8Step first = next_utf8(*name);
    std::string first_char = name->substr(0, first.valid ? first.length : 1);
    char code[16];
    std::snprintf(code, sizeof code, "%x",
                  first.valid ? static_cast<unsigned>(first.code_point)
                              : static_cast<unsigned>(static_cast<unsigned char>((*name)[0])));
    for (const std::string& dir : search_directories(env)) {
      if (!fs::exists(dir)) continue;
      for (const std::string& subdir : {first_char, std::string(code)}) {
        std::string path = join_path(join_path(dir, subdir), *name);
        if (!fs::exists(path)) continue;
        std::optional<std::string> bytes = fs::read_binary(path, kMaxEntrySize + 1);
        if (!bytes) return builtin_description(*name);
        return parse_terminfo(*bytes);
      }
    }
  }
  return builtin_description(*name);
}

std::optional<Terminfo> stdout_terminal_description() {
  if (!is_terminal(1)) return std::nullopt;
  TerminfoEnv env{.term = environment_variable("TERM"),
                  .msyscon = environment_variable("MSYSCON"),
                  .terminfo = environment_variable("TERMINFO"),
                  .terminfo_dirs = environment_variable("TERMINFO_DIRS")};
  if (auto home = home_directory()) env.home = *home;
  return find_description(env);
}

}  // namespace vorn
