// A recursive-descent parser for the ECMAScript pattern grammar that emits PCRE2 syntax as it goes.
// Nothing of the source pattern reaches PCRE2 as written: literals that are not ASCII letters or
// digits become \x{...}, every class and class escape becomes an explicit class, ^ $ \b \B become
// lookarounds, backreferences become \g{n}. So PCRE2's own extensions ((?i), \Q, (*UTF), \p, ...)
// cannot leak through, and the meaning does not depend on PCRE2's options.
#include "platform/es_pattern.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Unit = std::uint32_t;
constexpr Unit kLastUnit = 0xFFFF;
constexpr std::uint32_t kUnbounded = 0xFFFFFFFF;

struct Range {
  Unit lo;
  Unit hi;
};

// A set of code units as sorted, disjoint, non-adjacent ranges once Normalize has run.
class CharSet {
 public:
  void Add(Unit lo, Unit hi) { ranges_.push_back({lo, hi}); }
  void Add(Unit unit) { Add(unit, unit); }
  void Add(const CharSet& other) {
    ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
  }

  void Normalize() {
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.lo < b.lo; });
    std::vector<Range> merged;
    for (const Range& range : ranges_) {
      if (!merged.empty() && range.lo <= merged.back().hi + 1) {
        merged.back().hi = std::max(merged.back().hi, range.hi);
      } else {
        merged.push_back(range);
      }
    }
    ranges_ = std::move(merged);
  }

  CharSet Complement() const {
    CharSet result;
    Unit next = 0;
    for (const Range& range : ranges_) {
      if (range.lo > next) result.Add(next, range.lo - 1);
      next = range.hi + 1;
    }
    if (next <= kLastUnit) result.Add(next, kLastUnit);
    return result;
  }

  bool Contains(Unit unit) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), unit,
                               [](Unit u, const Range& range) { return u < range.lo; });
    return it != ranges_.begin() && std::prev(it)->hi >= unit;
  }

  bool empty() const { return ranges_.empty(); }
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;
};

CharSet Normalized(CharSet set) {
  set.Normalize();
  return set;
}

CharSet DigitSet() {
  CharSet set;
  set.Add('0', '9');
  return set;
}

CharSet WordSet() {
  CharSet set;
  set.Add('0', '9');
  set.Add('A', 'Z');
  set.Add('_');
  set.Add('a', 'z');
  return set;
}

// ECMAScript's WhiteSpace and LineTerminator: U+3000 and U+FEFF matter in Chinese text.
CharSet SpaceSet() {
  CharSet set;
  set.Add(0x09, 0x0D);
  set.Add(0x20);
  set.Add(0xA0);
  set.Add(0x1680);
  set.Add(0x2000, 0x200A);
  set.Add(0x2028, 0x2029);
  set.Add(0x202F);
  set.Add(0x205F);
  set.Add(0x3000);
  set.Add(0xFEFF);
  return set;
}

CharSet LineTerminatorSet() {
  CharSet set;
  set.Add(0x0A);
  set.Add(0x0D);
  set.Add(0x2028, 0x2029);
  return set;
}

// The code units whose PCRE2 caseless equivalents (PCRE2_CASELESS | PCRE2_UCP, PCRE2 10.42 with
// Unicode 14) differ from those of ECMAScript's Canonicalize (simple upper-casing to one code unit,
// never from non-ASCII to ASCII). Each entry is one ECMAScript equivalence class; PCRE2 would also
// join, e.g., U+212A KELVIN SIGN to k, U+017F to s, U+1E9E to U+00DF, U+1F88 to U+1F80.
struct SpecialTable {
  std::vector<std::pair<Unit, std::u16string>> class_of;  // sorted by unit
  CharSet all;
};

const SpecialTable& Specials() {
  static const SpecialTable table = [] {
    std::vector<std::u16string> classes = {
        u"\u004B\u006B", u"\u0053\u0073", u"\u00C5\u00E5",
        u"\u00DF",       u"\u017F",       u"\u0398\u03B8\u03D1",
        u"\u03A9\u03C9", u"\u03F4",       u"\u1E9E",
        u"\u1FB3",       u"\u1FBC",       u"\u1FC3",
        u"\u1FCC",       u"\u1FF3",       u"\u1FFC",
        u"\u2126",       u"\u212A",       u"\u212B",
    };
    for (char16_t unit = 0x1F80; unit <= 0x1FAF; ++unit) classes.push_back(std::u16string(1, unit));
    SpecialTable result;
    for (const std::u16string& members : classes) {
      for (char16_t unit : members) {
        result.class_of.emplace_back(unit, members);
        result.all.Add(unit);
      }
    }
    std::sort(result.class_of.begin(), result.class_of.end());
    result.all.Normalize();
    return result;
  }();
  return table;
}

bool IsSpecial(Unit unit) { return Specials().all.Contains(unit); }

// The ECMAScript equivalence class of a special code unit.
const std::u16string& SpecialClassOf(Unit unit) {
  const auto& class_of = Specials().class_of;
  auto it = std::lower_bound(class_of.begin(), class_of.end(), unit,
                             [](const auto& entry, Unit u) { return entry.first < u; });
  return it->second;
}

void AppendHex(std::u16string& out, Unit unit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += u"\\x{";
  bool started = false;
  for (int shift = 12; shift >= 0; shift -= 4) {
    Unit digit = (unit >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += static_cast<char16_t>(kDigits[digit]);
      started = true;
    }
  }
  out += u'}';
}

// A PCRE2 class matching exactly `set` (normalized), or its complement when `negated`.
void AppendClass(std::u16string& out, const CharSet& set, bool negated) {
  if (set.empty()) {
    out += negated ? u"[\\x{0}-\\x{ffff}]" : u"[^\\x{0}-\\x{ffff}]";
    return;
  }
  out += negated ? u"[^" : u"[";
  for (const Range& range : set.ranges()) {
    AppendHex(out, range.lo);
    if (range.hi != range.lo) {
      if (range.hi != range.lo + 1) out += u'-';
      AppendHex(out, range.hi);
    }
  }
  out += u']';
}

bool IsDigit(Unit unit) { return unit >= '0' && unit <= '9'; }
bool IsOctal(Unit unit) { return unit >= '0' && unit <= '7'; }
bool IsAsciiLetter(Unit unit) {
  return (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

int HexValue(Unit unit) {
  if (unit >= '0' && unit <= '9') return static_cast<int>(unit - '0');
  if (unit >= 'a' && unit <= 'f') return static_cast<int>(unit - 'a' + 10);
  if (unit >= 'A' && unit <= 'F') return static_cast<int>(unit - 'A' + 10);
  return -1;
}

struct Quantifier {
  std::uint32_t min = 0;
  std::uint32_t max = kUnbounded;
  bool lazy = false;
};

enum class Brace { kNone, kValid, kRefused };

// What one escape or class atom stands for.
struct Escape {
  enum class Kind { kUnit, kSet, kBackreference } kind = Kind::kUnit;
  Unit unit = 0;
  CharSet set;
  std::uint32_t group = 0;
};

class Translator {
 public:
  Translator(std::u16string_view pattern, bool ignore_case, bool multiline)
      : pattern_(pattern), ignore_case_(ignore_case), multiline_(multiline) {}

  std::optional<EsPattern> Run() {
    total_groups_ = CountGroups();
    out_.reserve(pattern_.size() * 4);
    if (!ParseDisjunction(0) || pos_ != pattern_.size()) return std::nullopt;
    out_.insert(callout_at_, kCallout);
    return EsPattern{std::move(out_), total_groups_, has_backreference_};
  }

 private:
  bool AtEnd() const { return pos_ >= pattern_.size(); }
  Unit Peek(std::size_t offset = 0) const {
    return pos_ + offset < pattern_.size() ? pattern_[pos_ + offset] : 0x110000;
  }

  // Capturing groups in the whole pattern: a backreference may name a later group.
  std::uint32_t CountGroups() const {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
      char16_t unit = pattern_[i];
      if (unit == u'\\') {
        ++i;
      } else if (unit == u'[') {
        ++i;
        if (i < pattern_.size() && pattern_[i] == u'^') ++i;
        while (i < pattern_.size() && pattern_[i] != u']') i += pattern_[i] == u'\\' ? 2 : 1;
      } else if (unit == u'(' && (i + 1 >= pattern_.size() || pattern_[i + 1] != u'?')) {
        ++count;
      }
    }
    return count;
  }

  bool ParseDisjunction(int depth) {
    if (!ParseAlternative(depth)) return false;
    while (Peek() == u'|') {
      if (depth == 0) {
        in_prefix_ = false;
        callout_at_ = 0;
      }
      ++pos_;
      out_ += u'|';
      if (!ParseAlternative(depth)) return false;
    }
    return true;
  }

  bool ParseAlternative(int depth) {
    while (!AtEnd() && Peek() != u'|' && Peek() != u')') {
      if (!ParseTerm(depth)) return false;
    }
    return true;
  }

  // The callout that bounds the time of a match goes after the pattern's leading run of assertions
  // and single code units: an attempt that fails in that run costs little, so start positions
  // where the match cannot begin need no callout (a page of tags need not call it at every '<').
  void EndOfTerm(int depth, bool bounded) {
    if (depth != 0 || !in_prefix_) return;
    if (bounded) {
      callout_at_ = out_.size();
    } else {
      in_prefix_ = false;
    }
  }

  bool ParseTerm(int depth) {
    switch (Peek()) {
      case u'^':
        ++pos_;
        AppendLineStart();
        EndOfTerm(depth, true);
        return !QuantifierFollows();
      case u'$':
        ++pos_;
        AppendLineEnd();
        EndOfTerm(depth, true);
        return !QuantifierFollows();
      case u'\\':
        if (pos_ + 1 >= pattern_.size()) return false;
        if (Peek(1) == u'b' || Peek(1) == u'B') {
          AppendWordBoundary(Peek(1) == u'B');
          pos_ += 2;
          EndOfTerm(depth, true);
          return !QuantifierFollows();
        }
        break;
      case u'(':
        if (Peek(1) == u'?') {
          if (Peek(2) == u'=' || Peek(2) == u'!') return ParseLookahead(depth);
          if (Peek(2) != u':') return false;  // lookbehind, named group, inline option, ...
        }
        break;
      case u'*':
      case u'+':
      case u'?':
        return false;  // nothing to repeat
      case u'{': {
        Quantifier unused;
        std::size_t end = 0;
        if (ReadBrace(pos_, unused, end) != Brace::kNone) return false;
        break;
      }
      default:
        break;
    }
    const bool backreference = BackreferenceAt(pos_);
    const bool single_unit = Peek() != u'(' && !backreference;
    if (!ParseAtom(depth)) return false;
    Quantifier quantifier;
    bool present = false;
    if (!ReadQuantifier(quantifier, present)) return false;
    if (present) AppendQuantifier(quantifier);
    EndOfTerm(depth, single_unit && !present);
    // Backtracking into a repeat re-runs what follows it, and a later repeat or backreference may
    // rescan the subject each time without PCRE2's match limit counting it ((\S+\S+)* and the
    // like): a callout after each of them but the first keeps that work under the time budget.
    if (present || backreference) {
      if (variable_width_seen_) out_ += kCallout;
      variable_width_seen_ = true;
    }
    return true;
  }

  bool BackreferenceAt(std::size_t at) const {
    return at + 1 < pattern_.size() && pattern_[at] == u'\\' && pattern_[at + 1] >= u'1' &&
           pattern_[at + 1] <= u'9';
  }

  // A lookahead with a minimum of 0 matches only by an empty iteration, which is rejected: it is
  // kept ({0}) for its group numbers but never tested. Otherwise it is tested once.
  bool ParseLookahead(int depth) {
    if (depth >= kMaxGroupNesting) return false;
    EndOfTerm(depth, false);
    out_ += Peek(2) == u'!' ? u"(?!" : u"(?=";
    out_ += kCallout;
    pos_ += 3;
    if (!ParseDisjunction(depth + 1) || Peek() != u')') return false;
    ++pos_;
    out_ += u')';
    Quantifier quantifier;
    bool present = false;
    if (!ReadQuantifier(quantifier, present)) return false;
    if (present && quantifier.min == 0) out_ += u"{0}";
    return true;
  }

  bool ParseAtom(int depth) {
    Unit unit = Peek();
    if (unit == u'(') {
      if (depth >= kMaxGroupNesting) return false;
      bool capturing = Peek(1) != u'?';
      pos_ += capturing ? 1 : 3;
      out_ += capturing ? u"(" : u"(?:";
      if (!ParseDisjunction(depth + 1) || Peek() != u')') return false;
      ++pos_;
      out_ += u')';
      return true;
    }
    if (unit == u'[') return ParseClass();
    if (unit == u'.') {
      ++pos_;
      AppendSet(Normalized(LineTerminatorSet().Complement()), false);
      return true;
    }
    if (unit == u'\\') {
      Escape escape;
      if (!ReadEscape(false, escape)) return false;
      if (escape.kind == Escape::Kind::kBackreference) {
        // In a group of its own: PCRE2 10.42's JIT never matches a repeated backreference to an
        // unset group (\g{1}+) although PCRE2_MATCH_UNSET_BACKREF lets it match the empty string.
        has_backreference_ = true;
        out_ += u"(?:\\g{";
        for (char digit : std::to_string(escape.group)) out_ += static_cast<char16_t>(digit);
        out_ += u"})";
      } else if (escape.kind == Escape::Kind::kSet) {
        AppendSet(escape.set, false);
      } else {
        AppendUnit(escape.unit);
      }
      return true;
    }
    ++pos_;
    AppendUnit(unit);
    return true;
  }

  bool ParseClass() {
    ++pos_;  // [
    bool negated = false;
    if (Peek() == u'^') {
      negated = true;
      ++pos_;
    }
    CharSet set;
    for (;;) {
      if (AtEnd()) return false;
      if (Peek() == u']') {
        ++pos_;
        break;
      }
      Escape first;
      if (!ReadClassAtom(first)) return false;
      if (Peek() == u'-' && pos_ + 1 < pattern_.size() && Peek(1) != u']') {
        ++pos_;
        Escape last;
        if (!ReadClassAtom(last)) return false;
        if (first.kind == Escape::Kind::kSet || last.kind == Escape::Kind::kSet) {
          AddAtom(set, first);  // [\d-z]: the union with '-'
          set.Add(u'-');
          AddAtom(set, last);
        } else {
          if (first.unit > last.unit) return false;
          set.Add(first.unit, last.unit);
        }
      } else {
        AddAtom(set, first);
      }
    }
    set.Normalize();
    AppendSet(set, negated);
    return true;
  }

  static void AddAtom(CharSet& set, const Escape& atom) {
    if (atom.kind == Escape::Kind::kSet) {
      set.Add(atom.set);
    } else {
      set.Add(atom.unit);
    }
  }

  bool ReadClassAtom(Escape& atom) {
    if (Peek() == u'\\') return ReadEscape(true, atom);
    atom.kind = Escape::Kind::kUnit;
    atom.unit = Peek();
    ++pos_;
    return true;
  }

  // Reads the escape at pos_ (a backslash). Fails only for a backslash at the end.
  bool ReadEscape(bool in_class, Escape& escape) {
    if (pos_ + 1 >= pattern_.size()) return false;
    Unit letter = Peek(1);
    escape.kind = Escape::Kind::kUnit;
    if (letter >= u'1' && letter <= u'9' && !in_class) {
      std::size_t end = pos_ + 1;
      std::uint64_t number = 0;
      while (end < pattern_.size() && IsDigit(pattern_[end])) {
        number = std::min<std::uint64_t>(number * 10 + (pattern_[end] - u'0'), 1u << 30);
        ++end;
      }
      if (number <= total_groups_) {
        escape.kind = Escape::Kind::kBackreference;
        escape.group = static_cast<std::uint32_t>(number);
        pos_ = end;
        return true;
      }
    }
    if (IsDigit(letter)) {
      ++pos_;
      if (!IsOctal(letter)) {  // \8 \9 are the digits themselves
        escape.unit = letter;
        ++pos_;
      } else {
        escape.unit = ReadLegacyOctal();
      }
      return true;
    }
    pos_ += 2;
    switch (letter) {
      case u'd':
      case u'D':
      case u's':
      case u'S':
      case u'w':
      case u'W': {
        CharSet set = letter == u'd' || letter == u'D'   ? DigitSet()
                      : letter == u's' || letter == u'S' ? SpaceSet()
                                                         : WordSet();
        set.Normalize();
        if (letter == u'D' || letter == u'S' || letter == u'W') set = Normalized(set.Complement());
        escape.kind = Escape::Kind::kSet;
        escape.set = std::move(set);
        return true;
      }
      case u'b':  // only reached inside a class
        escape.unit = 0x08;
        return true;
      case u'f':
        escape.unit = 0x0C;
        return true;
      case u'n':
        escape.unit = 0x0A;
        return true;
      case u'r':
        escape.unit = 0x0D;
        return true;
      case u't':
        escape.unit = 0x09;
        return true;
      case u'v':
        escape.unit = 0x0B;
        return true;
      case u'c': {
        Unit control = Peek();
        if (IsAsciiLetter(control) || (in_class && (IsDigit(control) || control == u'_'))) {
          escape.unit = control % 32;
          ++pos_;
        } else {
          escape.unit = u'\\';  // the backslash stands for itself; 'c' is read next
          --pos_;
        }
        return true;
      }
      case u'x':
      case u'u': {
        int digits = letter == u'x' ? 2 : 4;
        Unit value = 0;
        for (int i = 0; i < digits; ++i) {
          int hex = HexValue(Peek(static_cast<std::size_t>(i)));
          if (hex < 0) {
            escape.unit = letter;  // not a full escape: the letter itself
            return true;
          }
          value = value * 16 + static_cast<Unit>(hex);
        }
        pos_ += static_cast<std::size_t>(digits);
        escape.unit = value;
        return true;
      }
      default:
        escape.unit = letter;  // any other escaped character stands for itself
        return true;
    }
  }

  // Up to three octal digits at pos_, at most \377.
  Unit ReadLegacyOctal() {
    Unit first = Peek() - u'0';
    Unit value = first;
    ++pos_;
    if (IsOctal(Peek())) {
      value = value * 8 + (Peek() - u'0');
      ++pos_;
      if (first <= 3 && IsOctal(Peek())) {
        value = value * 8 + (Peek() - u'0');
        ++pos_;
      }
    }
    return value;
  }

  // A braced quantifier {n}, {n,} or {n,m} at `at`; kNone when the text there is not one.
  Brace ReadBrace(std::size_t at, Quantifier& quantifier, std::size_t& end) const {
    std::size_t i = at;
    auto read_number = [&](std::uint32_t& value) {
      std::size_t start = i;
      std::uint64_t number = 0;
      while (i < pattern_.size() && IsDigit(pattern_[i])) {
        number = std::min<std::uint64_t>(number * 10 + (pattern_[i] - u'0'), kUnbounded - 1);
        ++i;
      }
      value = static_cast<std::uint32_t>(number);
      return i > start;
    };
    if (i >= pattern_.size() || pattern_[i] != u'{') return Brace::kNone;
    ++i;
    if (!read_number(quantifier.min)) return Brace::kNone;
    quantifier.max = quantifier.min;
    if (i < pattern_.size() && pattern_[i] == u',') {
      ++i;
      if (!read_number(quantifier.max)) quantifier.max = kUnbounded;
    }
    if (i >= pattern_.size() || pattern_[i] != u'}') return Brace::kNone;
    end = i + 1;
    if (quantifier.min > kMaxRepeatBound) return Brace::kRefused;
    if (quantifier.max != kUnbounded &&
        (quantifier.max > kMaxRepeatBound || quantifier.max < quantifier.min)) {
      return Brace::kRefused;
    }
    return Brace::kValid;
  }

  bool QuantifierFollows() const {
    Unit unit = Peek();
    if (unit == u'*' || unit == u'+' || unit == u'?') return true;
    Quantifier unused;
    std::size_t end = 0;
    return ReadBrace(pos_, unused, end) != Brace::kNone;
  }

  bool ReadQuantifier(Quantifier& quantifier, bool& present) {
    present = false;
    switch (Peek()) {
      case u'*':
        quantifier = {0, kUnbounded, false};
        ++pos_;
        break;
      case u'+':
        quantifier = {1, kUnbounded, false};
        ++pos_;
        break;
      case u'?':
        quantifier = {0, 1, false};
        ++pos_;
        break;
      case u'{': {
        std::size_t end = 0;
        Brace brace = ReadBrace(pos_, quantifier, end);
        if (brace == Brace::kNone) return true;
        if (brace == Brace::kRefused) return false;
        pos_ = end;
        break;
      }
      default:
        return true;
    }
    present = true;
    if (Peek() == u'?') {
      quantifier.lazy = true;
      ++pos_;
    }
    return true;
  }

  void AppendQuantifier(const Quantifier& quantifier) {
    auto number = [this](std::uint32_t value) {
      for (char digit : std::to_string(value)) out_ += static_cast<char16_t>(digit);
    };
    if (quantifier.min == 0 && quantifier.max == kUnbounded) {
      out_ += u'*';
    } else if (quantifier.min == 1 && quantifier.max == kUnbounded) {
      out_ += u'+';
    } else if (quantifier.min == 0 && quantifier.max == 1) {
      out_ += u'?';
    } else {
      out_ += u'{';
      number(quantifier.min);
      if (quantifier.max != quantifier.min) {
        out_ += u',';
        if (quantifier.max != kUnbounded) number(quantifier.max);
      }
      out_ += u'}';
    }
    if (quantifier.lazy) out_ += u'?';
  }

  void AppendUnit(Unit unit) {
    if (ignore_case_ && IsSpecial(unit)) {
      CharSet members;
      for (char16_t member : SpecialClassOf(unit)) members.Add(member);
      members.Normalize();
      out_ += u"(?-i:";
      AppendClass(out_, members, false);
      out_ += u')';
    } else if (IsAsciiLetter(unit) || IsDigit(unit)) {
      out_ += static_cast<char16_t>(unit);
    } else {
      AppendHex(out_, unit);
    }
  }

  // Under IgnoreCase a set that holds some but not all special code units is split: PCRE2 folds
  // the rest, and the specials' ECMAScript classes are matched exactly.
  void AppendSet(const CharSet& set, bool negated) {
    if (!ignore_case_) {
      AppendClass(out_, set, negated);
      return;
    }
    const SpecialTable& specials = Specials();
    CharSet exact;  // the ECMAScript classes of the special code units in the set
    std::size_t special_count = 0;
    for (const auto& [unit, members] : specials.class_of) {
      if (!set.Contains(unit)) continue;
      ++special_count;
      for (char16_t member : members) exact.Add(member);
    }
    if (special_count == 0 || special_count == specials.class_of.size()) {
      AppendClass(out_, set, negated);
      return;
    }
    CharSet without;  // the set without its special code units, folded by PCRE2
    CharSet others = Normalized(specials.all.Complement());
    for (const Range& a : set.ranges()) {
      for (const Range& b : others.ranges()) {
        Unit lo = std::max(a.lo, b.lo);
        Unit hi = std::min(a.hi, b.hi);
        if (lo <= hi) without.Add(lo, hi);
      }
    }
    without.Normalize();
    exact.Normalize();
    if (!negated) {
      if (without.empty()) {
        out_ += u"(?-i:";
        AppendClass(out_, exact, false);
        out_ += u')';
        return;
      }
      out_ += u"(?:";
      AppendClass(out_, without, false);
      out_ += u"|(?-i:";
      AppendClass(out_, exact, false);
      out_ += u"))";
    } else {
      out_ += u"(?:(?!(?-i:";
      AppendClass(out_, exact, false);
      out_ += u"))";
      AppendClass(out_, without, true);
      out_ += u')';
    }
  }

  static constexpr std::u16string_view kCallout = u"(?C)";
  static constexpr std::u16string_view kNotLineTerminator = u"[^\\x{a}\\x{d}\\x{2028}\\x{2029}]";
  static constexpr std::u16string_view kWord = u"[0-9A-Z_a-z]";

  void AppendLineStart() {
    if (multiline_) {
      out_ += u"(?<!";
      out_ += kNotLineTerminator;
      out_ += u')';
    } else {
      out_ += u"\\A";
    }
  }

  void AppendLineEnd() {
    if (multiline_) {
      out_ += u"(?!";
      out_ += kNotLineTerminator;
      out_ += u')';
    } else {
      out_ += u"\\z";
    }
  }

  // ASCII word characters only, also under IgnoreCase (where K and S would fold to U+212A, U+017F).
  void AppendWordBoundary(bool negated) {
    auto look = [this](std::u16string_view kind) {
      out_ += kind;
      out_ += kWord;
      out_ += u')';
    };
    out_ += ignore_case_ ? u"(?-i:" : u"(?:";
    look(u"(?<=");
    look(negated ? u"(?=" : u"(?!");
    out_ += u'|';
    look(u"(?<!");
    look(negated ? u"(?!" : u"(?=");
    out_ += u')';
  }

  std::u16string_view pattern_;
  bool ignore_case_;
  bool multiline_;
  std::size_t pos_ = 0;
  std::uint32_t total_groups_ = 0;
  std::u16string out_;
  bool in_prefix_ = true;
  std::size_t callout_at_ = 0;
  bool variable_width_seen_ = false;
  bool has_backreference_ = false;
};

}  // namespace

std::optional<EsPattern> TranslateEsPattern(std::u16string_view pattern, bool ignore_case,
                                            bool multiline) {
  return Translator(pattern, ignore_case, multiline).Run();
}

}  // namespace platform
