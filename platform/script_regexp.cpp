// The automation objects of the scripting regular-expression engine. Execute runs the whole global
// loop at once and keeps the offsets of every match and group; reading a match, its texts or its
// sub-matches afterwards costs no allocation and no copy.
#include "platform/script_regexp.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/es_regexp.h"

namespace platform {
namespace {

struct MatchSet;

// The match collection; it lives inside its MatchSet, and its references are the set's.
class MatchCollection final : public Dispatch {
 public:
  explicit MatchCollection(MatchSet* set) : set_(set) {}
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override;
  bool Put(std::string_view, const Variant&) override { return false; }
  void AddRef() override;
  void Release() override;
  long References() const override;

 private:
  MatchSet* set_;
};

// A match or a sub-match collection: made when it is read and counted on its own; while it lives
// it holds one reference to its set, and when its last reference goes the set keeps it for reuse.
class MatchPart : public Dispatch {
 public:
  bool Put(std::string_view, const Variant&) override { return false; }
  void AddRef() override { ++references_; }
  void Release() override;
  long References() const override { return references_; }

 protected:
  friend struct MatchSet;
  MatchSet* set_ = nullptr;
  std::vector<MatchPart*>* spares_ = nullptr;
  std::size_t match_ = 0;  // the match it reads
  long references_ = 0;
};

class MatchObject final : public MatchPart {
 public:
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override;
};

class SubMatchCollection final : public MatchPart {
 public:
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override;
};

// What one Execute found: the subject and the offsets of every match and group, read by the
// collection and by the match and sub-match objects made from it. Texts read from it share the
// subject's units, and spent match objects are reused, so reading a match allocates nothing once
// the first few have been made. Nothing of the results changes after Execute has filled it.
struct MatchSet {
  long references = 0;  // references to the collection, and one per living part
  Variant subject;      // a string value
  std::uint32_t groups = 0;
  std::vector<std::uint32_t> offsets;  // 2 * (groups + 1) per match, as EsRegexp::FindAll gives
  std::size_t count = 0;
  MatchCollection collection{this};
  std::vector<MatchPart*> spare_matches;  // owned
  std::vector<MatchPart*> spare_sub_matches;

  MatchSet() = default;
  MatchSet(const MatchSet&) = delete;
  MatchSet& operator=(const MatchSet&) = delete;
  ~MatchSet() {
    for (MatchPart* part : spare_matches) delete part;
    for (MatchPart* part : spare_sub_matches) delete part;
  }

  std::size_t stride() const { return 2 * (static_cast<std::size_t>(groups) + 1); }
  const std::uint32_t* match(std::size_t index) const { return offsets.data() + index * stride(); }
  Variant Slice(std::uint32_t start, std::uint32_t end) const {
    return Variant::Substring(subject, start, end - start);
  }

  template <typename Part>
  ObjectRef MakePart(std::vector<MatchPart*>& spares, std::size_t match_index) {
    if (spares.empty()) spares.push_back(new Part);
    MatchPart* part = spares.back();
    spares.pop_back();
    part->set_ = this;
    part->spares_ = &spares;
    part->match_ = match_index;
    ++references;
    return ObjectRef(part);
  }

  void ReleaseReference() {
    if (--references == 0) delete this;
  }
};

void MatchCollection::AddRef() { ++set_->references; }
void MatchCollection::Release() { set_->ReleaseReference(); }
long MatchCollection::References() const { return set_->references; }

void MatchPart::Release() {
  if (--references_ != 0) return;
  MatchSet* set = set_;
  try {
    spares_->push_back(this);
  } catch (...) {
    delete this;
  }
  set->ReleaseReference();  // may delete the set, and with it the spare parts
}

// A 0-based index: a number rounded to the nearest integer, as automation coerces one; nullopt
// when it is missing, not a number or outside [0, size).
std::optional<std::size_t> IndexArgument(std::span<const Variant> args, std::size_t size) {
  if (args.size() != 1 || args[0].type() != Variant::Type::kNumber) return std::nullopt;
  double index = args[0].number();
  if (index >= 0 && index < static_cast<double>(size) &&
      static_cast<double>(static_cast<std::size_t>(index)) == index) {
    return static_cast<std::size_t>(index);  // the usual whole number
  }
  index = std::nearbyint(index);
  if (!(index >= 0) || index >= static_cast<double>(size)) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// A text argument as a string value: numbers and logicals as VariantToText gives them, the empty
// value as ""; nullopt for an object.
std::optional<Variant> TextArgument(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kString:
      return value;
    case Variant::Type::kObject:
      return std::nullopt;
    default:
      return Variant::String(VariantToText(value));
  }
}

// A logical argument: a logical, a number (non-zero is true) or the empty value (false).
std::optional<bool> LogicalArgument(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kLogical:
      return value.logical();
    case Variant::Type::kNumber:
      return value.number() != 0;
    case Variant::Type::kEmpty:
      return false;
    default:
      return std::nullopt;
  }
}

bool SubMatchCollection::Get(std::string_view name, std::span<const Variant> args,
                             Variant& result) {
  if (SameName(name, "Count") && args.empty()) {
    result = Variant::Number(set_->groups);
    return true;
  }
  if (SameName(name, "Item")) {
    std::optional<std::size_t> index = IndexArgument(args, set_->groups);
    if (!index) return false;
    const std::uint32_t* offsets = set_->match(match_) + 2 * (*index + 1);
    result = offsets[0] == kUnsetOffset ? Variant() : set_->Slice(offsets[0], offsets[1]);
    return true;
  }
  return false;
}

bool MatchObject::Get(std::string_view name, std::span<const Variant> args, Variant& result) {
  if (!args.empty()) return false;
  const std::uint32_t* offsets = set_->match(match_);
  if (SameName(name, "Value")) {
    result = set_->Slice(offsets[0], offsets[1]);
  } else if (SameName(name, "FirstIndex")) {
    result = Variant::Number(offsets[0]);
  } else if (SameName(name, "Length")) {
    result = Variant::Number(offsets[1] - offsets[0]);
  } else if (SameName(name, "SubMatches")) {
    result = Variant::Object(set_->MakePart<SubMatchCollection>(set_->spare_sub_matches, match_));
  } else {
    return false;
  }
  return true;
}

bool MatchCollection::Get(std::string_view name, std::span<const Variant> args, Variant& result) {
  if (SameName(name, "Count") && args.empty()) {
    result = Variant::Number(static_cast<double>(set_->count));
    return true;
  }
  if (SameName(name, "Item")) {
    std::optional<std::size_t> index = IndexArgument(args, set_->count);
    if (!index) return false;
    result = Variant::Object(set_->MakePart<MatchObject>(set_->spare_matches, *index));
    return true;
  }
  return false;
}

class ScriptRegExp final : public Dispatch {
 public:
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override {
    if (SameName(name, "Execute")) return args.size() == 1 && Execute(args[0], result);
    if (SameName(name, "Replace")) return args.size() == 2 && Replace(args[0], args[1], result);
    if (SameName(name, "Test")) return args.size() == 1 && Test(args[0], result);
    if (!args.empty()) return false;
    if (SameName(name, "Pattern")) {
      result = Variant::String(pattern_);
    } else if (SameName(name, "IgnoreCase")) {
      result = Variant::Logical(ignore_case_);
    } else if (SameName(name, "Global")) {
      result = Variant::Logical(global_);
    } else if (SameName(name, "Multiline")) {
      result = Variant::Logical(multiline_);
    } else {
      return false;
    }
    return true;
  }

  bool Put(std::string_view name, const Variant& value) override {
    if (SameName(name, "Pattern")) {
      std::optional<Variant> text = TextArgument(value);
      if (!text) return false;
      if (text->string() != pattern_) {
        pattern_ = text->string();
        Recompile();
      }
      return true;
    }
    bool* option = SameName(name, "IgnoreCase")  ? &ignore_case_
                   : SameName(name, "Global")    ? &global_
                   : SameName(name, "Multiline") ? &multiline_
                                                 : nullptr;
    std::optional<bool> logical = LogicalArgument(value);
    if (option == nullptr || !logical) return false;
    if (*option != *logical && option != &global_) Recompile();
    *option = *logical;
    return true;
  }

 private:
  void Recompile() {
    program_.reset();
    compiled_ = false;
  }

  // The compiled pattern, compiled on first use after a change; nullptr when it is refused.
  EsRegexp* Program() {
    if (!compiled_) {
      program_ = EsRegexp::Compile(pattern_, ignore_case_, multiline_);
      compiled_ = true;
    }
    return program_.get();
  }

  bool Execute(const Variant& subject, Variant& result) {
    std::optional<Variant> text = TextArgument(subject);
    EsRegexp* program = Program();
    if (!text || program == nullptr) return false;
    auto* set = new MatchSet;
    ObjectRef collection(&set->collection);  // owns the set from here on
    set->subject = std::move(*text);
    set->groups = program->group_count();
    if (!program->FindAll(set->subject.string(), global_, set->offsets)) return false;
    set->count = set->offsets.size() / set->stride();
    result = Variant::Object(std::move(collection));
    return true;
  }

  bool Replace(const Variant& subject, const Variant& replacement, Variant& result) {
    std::optional<Variant> text = TextArgument(subject);
    std::optional<Variant> by = TextArgument(replacement);
    EsRegexp* program = Program();
    if (!text || !by || program == nullptr) return false;
    std::optional<std::u16string> replaced =
        program->Replace(text->string(), by->string(), global_);
    if (!replaced) return false;
    result = Variant::String(*replaced);
    return true;
  }

  bool Test(const Variant& subject, Variant& result) {
    std::optional<Variant> text = TextArgument(subject);
    EsRegexp* program = Program();
    if (!text || program == nullptr) return false;
    std::optional<bool> found = program->Test(text->string());
    if (!found) return false;
    result = Variant::Logical(*found);
    return true;
  }

  std::u16string pattern_;
  bool ignore_case_ = false;
  bool global_ = false;
  bool multiline_ = false;
  bool compiled_ = false;
  std::unique_ptr<EsRegexp> program_;
};

}  // namespace

ObjectRef CreateScriptRegExp() { return ObjectRef(new ScriptRegExp); }

}  // namespace platform
