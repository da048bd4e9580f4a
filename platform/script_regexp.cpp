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

// Makes a reference to `part`, an object inside `set` that lives as long as the set.
ObjectRef PartOf(MatchSet& set, Dispatch* part);

class SubMatchCollection final : public Dispatch {
 public:
  SubMatchCollection(const MatchSet* set, std::size_t match) : set_(set), match_(match) {}
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override;
  bool Put(std::string_view, const Variant&) override { return false; }

 private:
  const MatchSet* set_;
  std::size_t match_;
};

class MatchObject final : public Dispatch {
 public:
  MatchObject(MatchSet* set, std::size_t match) : set_(set), match_(match) {}
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override;
  bool Put(std::string_view, const Variant&) override { return false; }

 private:
  MatchSet* set_;
  std::size_t match_;
};

class MatchCollection final : public Dispatch {
 public:
  explicit MatchCollection(MatchSet* set) : set_(set) {}
  bool Get(std::string_view name, std::span<const Variant> args, Variant& result) override;
  bool Put(std::string_view, const Variant&) override { return false; }

 private:
  MatchSet* set_;
};

struct MatchNode {
  MatchNode(MatchSet* set, std::size_t match) : match_object(set, match), sub_matches(set, match) {}
  MatchObject match_object;
  SubMatchCollection sub_matches;
};

// What one Execute found, with every object that reads it: the collection, and per match the
// match and its sub-match collection. One allocation holds them all; a reference to any of them
// keeps the whole alive, and reading one allocates nothing (texts share the subject's units).
// Nothing changes after Execute has filled it.
struct MatchSet : std::enable_shared_from_this<MatchSet> {
  Variant subject;  // a string value
  std::uint32_t groups = 0;
  std::vector<std::uint32_t> offsets;  // 2 * (groups + 1) per match, as EsRegexp::FindAll gives
  std::vector<MatchNode> nodes;
  MatchCollection collection{this};

  std::size_t stride() const { return 2 * (static_cast<std::size_t>(groups) + 1); }
  std::size_t count() const { return nodes.size(); }
  const std::uint32_t* match(std::size_t index) const { return offsets.data() + index * stride(); }
  Variant Slice(std::uint32_t start, std::uint32_t end) const {
    return Variant::Substring(subject, start, end - start);
  }
};

ObjectRef PartOf(MatchSet& set, Dispatch* part) {
  return ObjectRef(std::shared_ptr<Dispatch>(set.shared_from_this(), part));
}

// A 0-based index: a number rounded to the nearest integer, as automation coerces one; nullopt
// when it is missing, not a number or outside [0, size).
std::optional<std::size_t> IndexArgument(std::span<const Variant> args, std::size_t size) {
  if (args.size() != 1 || args[0].type() != Variant::Type::kNumber) return std::nullopt;
  double index = std::nearbyint(args[0].number());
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
    result = Variant::Object(PartOf(*set_, &set_->nodes[match_].sub_matches));
  } else {
    return false;
  }
  return true;
}

bool MatchCollection::Get(std::string_view name, std::span<const Variant> args, Variant& result) {
  if (SameName(name, "Count") && args.empty()) {
    result = Variant::Number(static_cast<double>(set_->count()));
    return true;
  }
  if (SameName(name, "Item")) {
    std::optional<std::size_t> index = IndexArgument(args, set_->count());
    if (!index) return false;
    result = Variant::Object(PartOf(*set_, &set_->nodes[*index].match_object));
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
    auto set = std::make_shared<MatchSet>();
    set->subject = std::move(*text);
    set->groups = program->group_count();
    if (!program->FindAll(set->subject.string(), global_, set->offsets)) return false;
    const std::size_t count = set->offsets.size() / set->stride();
    set->nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) set->nodes.emplace_back(set.get(), i);
    result = Variant::Object(PartOf(*set, &set->collection));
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

std::shared_ptr<Dispatch> CreateScriptRegExp() { return std::make_shared<ScriptRegExp>(); }

}  // namespace platform
