#include "written_pool.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "json_writer.h"
#include "utf8.h"
#include "word_scan.h"
#include "work_in_parts.h"

namespace vorn {

namespace {

using namespace written_layout;

constexpr size_t kNone = std::string_view::npos;

// A large text is cut into parts of about this many bytes (about 4 000
// players), which the threads take one at a time; parts of 128 and 256 KiB
// were no quicker.
constexpr size_t kPartBytes = size_t{1} << 20;
// A thread pays for itself with about this much of the text to check (and
// to read, read_file.cc): on 2 CPUs, two threads took 1.02-1.035 x the time
// of one for the whole of head and vs at 0.5 and 0.96 MB, 0.96-0.98 x at
// 1.9 and 2.4 MB, 0.71-0.89 x at 24 MB.
constexpr size_t kLeastBytesPerThread = size_t{1} << 20;

// Takes `literal` at `p`, or nothing.
inline bool take(const char*& p, const char* end, std::string_view literal) {
  if (static_cast<size_t>(end - p) < literal.size() ||
      std::memcmp(p, literal.data(), literal.size()) != 0) {
    return false;
  }
  p += literal.size();
  return true;
}

// An escape as the writer writes one, after its backslash: the short forms,
// else \u00XX in lowercase hex for the other control characters. Its end,
// or null.
const char* take_written_escape(const char* p, const char* end) {
  if (p == end) return nullptr;
  if (std::string_view("\"\\bfnrt").find(*p) != kNone) return p + 1;
  if (end - p < 5 || std::memcmp(p, "u00", 3) != 0 || (p[3] != '0' && p[3] != '1')) {
    return nullptr;
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  size_t low = kHex.find(p[4]);
  if (low == kNone) return nullptr;
  size_t code = (p[3] == '1' ? 16 : 0) + low;
  bool has_short_form =
      code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t';
  return has_short_form ? nullptr : p + 5;
}

// A string's bytes as the writer writes them, from `p` past its opening
// quote: the closing quote, or null. `escaped` tells whether escapes stand
// in it.
const char* take_written_string(std::string_view text, const char* p, bool& escaped) {
  const char* end = text.data() + text.size();
  for (;;) {
    p = text.data() + word_scan::string_run_end(text, static_cast<size_t>(p - text.data()));
    if (p == end) return nullptr;
    unsigned char stop = static_cast<unsigned char>(*p);
    if (stop == '"') return p;
    if (stop >= 0x80) {
      Utf8Step step = next_utf8(std::string_view(p, static_cast<size_t>(end - p)));
      if (!step.valid) return nullptr;
      p += step.length;
    } else if (stop == '\\') {
      escaped = true;
      if (!(p = take_written_escape(p + 1, end))) return nullptr;
    } else {
      return nullptr;  // a raw control character
    }
  }
}

// A game counter: a u32 in its one written form.
const char* take_written_count(const char* p, const char* end) {
  size_t n = 0;
  while (n < 11 && p + n != end && p[n] >= '0' && p[n] <= '9') ++n;
  if (n == 0 || n > 10 || (n > 1 && *p == '0')) return nullptr;
  if (n == 10 && std::memcmp(p, "4294967295", 10) > 0) return nullptr;
  return p + n;
}

// The id a record's string holds, decoded from the escapes the writer
// writes.
std::string decoded_id(const char* p, const char* end) {
  std::string id;
  for (; p != end; ++p) {
    if (*p != '\\') {
      id += *p;
      continue;
    }
    char c = *++p;
    switch (c) {
      case 'b':
        id += '\b';
        break;
      case 'f':
        id += '\f';
        break;
      case 'n':
        id += '\n';
        break;
      case 'r':
        id += '\r';
        break;
      case 't':
        id += '\t';
        break;
      case 'u':
        id +=
            static_cast<char>((p[3] - '0') * 16 + std::string_view("0123456789abcdef").find(p[4]));
        p += 4;
        break;
      default:
        id += c;
    }
  }
  return id;
}

struct Candidate {
  double rating;
  size_t record;
};

// Higher rating first; on equal ratings the earlier record.
bool better(const Candidate& a, const Candidate& b) {
  return a.rating > b.rating || (a.rating == b.rating && a.record < b.record);
}

// The best `most` records offered, offered in the order of the text.
class BestRecords {
 public:
  explicit BestRecords(size_t most) : most_(most) {}

  void offer(double rating, size_t record) {
    if (most_ == 0) return;
    if (most_ <= kFew) {
      // A few: kept in order; most are turned away by the last of them, and
      // one equal to a kept one goes after it.
      if (kept_.size() == most_ && !(rating > kept_.back().rating)) return;
      Candidate candidate{rating, record};
      kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), candidate, better), candidate);
      if (kept_.size() > most_) kept_.pop_back();
      return;
    }
    kept_.push_back({rating, record});
    if (kept_.size() >= 2 * most_) trim();
  }

  // The kept ones, the best `most` of those offered, in no order.
  std::vector<Candidate>& kept() {
    trim();
    return kept_;
  }

 private:
  static constexpr size_t kFew = 64;
  void trim() {
    if (kept_.size() <= most_) return;
    std::nth_element(kept_.begin(), kept_.begin() + static_cast<ptrdiff_t>(most_), kept_.end(),
                     better);
    kept_.resize(most_);
  }

  size_t most_;
  std::vector<Candidate> kept_;
};

// One part of the players array: the records from `begin` (the line end of
// the first) on, until one ends at or past `limit`, or the array does.
struct Part {
  size_t begin;
  size_t limit;
  bool taken = false;  // in the written layout throughout
  bool last = false;   // with the array's end
  size_t end = 0;      // where its last record ended
  size_t players = 0;
  size_t array_end = 0;
  std::vector<size_t> found;
  BestRecords best{0};
};

struct Query {
  std::span<const std::string_view> ids;
  size_t best_count;
  json::WrittenDigits digits;
};

void scan_part(std::string_view text, const Query& query, Part& part) {
  const char* const start = text.data();
  const char* const end = start + text.size();
  part.found.assign(query.ids.size(), kNone);
  part.best = BestRecords(query.best_count);
  const bool rated = query.best_count > 0;
  for (const char* p = start + part.begin;;) {
    size_t record = static_cast<size_t>(p - start);
    if (!take(p, end, kRecordOpen)) return;
    const char* id = p;
    bool escaped = false;
    if (!(p = take_written_string(text, p, escaped))) return;
    const char* id_end = p;
    double rating = 0;
    if (!take(p, end, kAfterId) || !(p = take_written_count(p, end)) || !take(p, end, kAfterWins) ||
        !(p = take_written_count(p, end)) || !take(p, end, kAfterLosses) ||
        !(p = take_written_count(p, end)) || !take(p, end, kAfterTies) ||
        !(p = json::take_written_number(p, end, query.digits, rated ? &rating : nullptr)) ||
        !take(p, end, kAfterRating) ||
        !(p = json::take_written_number(p, end, query.digits, nullptr)) ||
        !take(p, end, kAfterDeviation) ||
        !(p = json::take_written_number(p, end, query.digits, nullptr)) ||
        !take(p, end, kRecordClose)) {
      return;
    }
    ++part.players;
    for (size_t i = 0; i < query.ids.size(); ++i) {
      if (part.found[i] != kNone) continue;
      std::string_view raw(id, static_cast<size_t>(id_end - id));
      if (escaped ? decoded_id(id, id_end) == query.ids[i] : raw == query.ids[i]) {
        part.found[i] = record;
      }
    }
    if (rated) part.best.offer(rating, record);
    if (p != end && *p == ',') {
      if (static_cast<size_t>(p - start) >= part.limit) {
        part.end = static_cast<size_t>(p - start);
        part.taken = true;
        return;
      }
      ++p;
      continue;
    }
    part.array_end = static_cast<size_t>(p - start);
    part.end = part.array_end;
    part.taken = take(p, end, kPoolClose) && p == end;
    part.last = true;
    return;
  }
}

// Where the records may be cut into `parts` parts of about equal size: the
// ',' that ends a record where the next one opens.
std::vector<size_t> find_cuts(std::string_view text, size_t start, size_t parts) {
  static constexpr std::string_view kBetweenRecords = ",\n    {";
  std::vector<size_t> cuts;
  size_t step = (text.size() - start) / parts;
  for (size_t at = start + step; cuts.size() + 1 < parts; at += step) {
    if (!cuts.empty()) at = std::max(at, cuts.back() + 1);
    size_t cut = text.find(kBetweenRecords, at);
    if (cut == kNone) break;
    cuts.push_back(cut);
  }
  return cuts;
}

}  // namespace

std::optional<WrittenPool> scan_written_pool(std::string_view text,
                                             std::span<const std::string_view> ids,
                                             size_t best_count, bool shortest, size_t parts,
                                             size_t threads) {
  WrittenPool pool;
  pool.found.assign(ids.size(), kNone);
  if (text == kEmptyPool) {
    pool.array_end = kPoolOpen.size();
    return pool;
  }
  if (!text.starts_with(kPoolOpen)) return std::nullopt;

  Query query{ids, best_count,
              shortest ? json::WrittenDigits::kShortest : json::WrittenDigits::kLaidOut};
  std::vector<size_t> cuts = find_cuts(text, kPoolOpen.size(), std::max<size_t>(parts, 1));
  std::vector<Part> results;
  results.reserve(cuts.size() + 1);
  for (size_t k = 0; k <= cuts.size(); ++k) {
    // A part after a cut starts past the ',' there.
    results.push_back(
        {k == 0 ? kPoolOpen.size() : cuts[k - 1] + 1, k < cuts.size() ? cuts[k] : text.size()});
  }
  run_in_parts(results.size(), threads, [&](size_t k) { scan_part(text, query, results[k]); });

  std::vector<Candidate> best;
  for (size_t k = 0; k < results.size(); ++k) {
    Part& part = results[k];
    bool last = k == cuts.size();
    // The parts join where they were cut. For the layout as it stands this
    // follows from their being taken (",\n    {" stands in a taken text only
    // between two records, and the array's end only once, at the text's),
    // so no text makes the join fail; it is checked all the same, so that a
    // change of the layout that breaks that cannot join parts that overlap.
    if (!part.taken || part.last != last || (!last && part.end != cuts[k])) return std::nullopt;
    pool.players += part.players;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (pool.found[i] == kNone) pool.found[i] = part.found[i];
    }
    std::vector<Candidate>& kept = part.best.kept();
    best.insert(best.end(), kept.begin(), kept.end());
  }
  pool.array_end = results.back().array_end;
  if (best.size() > best_count) {
    std::nth_element(best.begin(), best.begin() + static_cast<ptrdiff_t>(best_count), best.end(),
                     better);
    best.resize(best_count);
  }
  for (const Candidate& candidate : best) pool.best.push_back(candidate.record);
  return pool;
}

std::optional<WrittenPool> scan_written_pool(std::string_view text,
                                             std::span<const std::string_view> ids,
                                             size_t best_count, bool shortest) {
  return scan_written_pool(text, ids, best_count, shortest, text.size() / kPartBytes,
                           threads_for(text.size(), kLeastBytesPerThread));
}

}  // namespace vorn
