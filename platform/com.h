// Late-bound automation: per-thread COM initialisation, objects made by programmatic identifier,
// counted object references, automation values, by-name reads, writes and calls; nothing throws.
// Thread-safety (COM's apartment rule): initialisation counts are per thread; an object, its
// references and values holding it are used by one thread at a time; strings may cross threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);

class Variant;

// An automation object. The platform's engines implement it; callers reach it through the
// by-name functions below, never directly. Member names compare without regard to ASCII case.
// Its references are counted without atomic operations, as an apartment-threaded object's are.
class Dispatch {
 public:
  Dispatch() = default;
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  virtual ~Dispatch() = default;

  // Reads the property or calls the method `name` with `args` into `result`; false when refused.
  virtual bool Get(std::string_view name, std::span<const Variant> args, Variant& result) = 0;
  // Writes `value` into the property `name`; false when refused (the property keeps its value).
  virtual bool Put(std::string_view name, const Variant& value) = 0;

  // Adds a reference. An object made with new starts with none.
  virtual void AddRef() { ++references_; }
  // Drops a reference; the object deletes itself when the last one goes.
  virtual void Release() {
    if (--references_ == 0) delete this;
  }
  // The number of references (an object that lives inside another answers its owner's count).
  virtual long References() const { return references_; }

 private:
  long references_ = 0;
};

// True when the first and the last sizeof(Word) of the `n` bytes at `a` and `b` are equal (the two
// words overlap when n < 2 * sizeof(Word)); n must be at least sizeof(Word).
template <typename Word>
bool SameEnds(const char* a, const char* b, std::size_t n) {
  Word x[2];
  Word y[2];
  std::memcpy(&x[0], a, sizeof(Word));
  std::memcpy(&y[0], b, sizeof(Word));
  std::memcpy(&x[1], a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y[1], b + n - sizeof(Word), sizeof(Word));
  return x[0] == y[0] && x[1] == y[1];
}

// True when two member names or identifiers are equal without regard to ASCII case. Names are
// nearly always spelt as the object spells them, so equal bytes are tried first, a word at a time.
inline bool SameName(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8) {
    if (SameEnds<std::uint64_t>(a.data(), b.data(), n) && (n <= 16 || a == b)) return true;
  } else if (n >= 4) {
    if (SameEnds<std::uint32_t>(a.data(), b.data(), n)) return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned x = static_cast<unsigned char>(a[i]);
    const unsigned y = static_cast<unsigned char>(b[i]);
    if (x != y && ((x ^ y) != 0x20 || (x | 0x20) < 'a' || (x | 0x20) > 'z')) return false;
  }
  return true;
}

// A counted reference to an automation object, or empty. Copies name the same object and hold a
// reference of their own; the object goes when its last reference is released or destroyed.
class ObjectRef {
 public:
  // An empty reference.
  ObjectRef() = default;
  // A new reference to `object` (empty when it is null); ObjectRef(new Engine) owns the object.
  explicit ObjectRef(Dispatch* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ObjectRef(const ObjectRef& other) : ObjectRef(other.object_) {}
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(const ObjectRef& other) {
    ObjectRef copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~ObjectRef() { Release(); }

  // True when the reference names no object.
  bool IsEmpty() const { return object_ == nullptr; }
  // Gives up this reference; the reference is empty afterwards. Releasing an empty one does
  // nothing.
  void Release() {
    if (Dispatch* object = std::exchange(object_, nullptr)) object->Release();
  }
  // Returns how many references keep the object alive (for diagnostics; an object that lives
  // inside another, such as a match collection in its results, answers its owner's count); 0 when
  // empty.
  long RefCount() const { return object_ != nullptr ? object_->References() : 0; }
  // Returns the object, or nullptr when empty; valid while a reference to it lives.
  Dispatch* Get() const { return object_; }
  // True when both name the same object, or both are empty.
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.object_ == b.object_; }

 private:
  Dispatch* object_ = nullptr;
};

// An automation value: empty, a logical, a number, a string of UTF-16 code units (NUL and unpaired
// surrogates allowed) or an object reference. A copy is independent of its source: strings are
// immutable and shared between copies, so copying even a long string costs no copy of its text.
class Variant {
 public:
  enum class Type { kEmpty, kLogical, kNumber, kString, kObject };

  // The empty value.
  Variant() = default;
  Variant(const Variant&) = default;
  Variant& operator=(const Variant&) = default;
  // Moving leaves the source empty.
  Variant(Variant&& other) noexcept
      : type_(std::exchange(other.type_, Type::kEmpty)),
        number_(std::exchange(other.number_, 0)),
        size_(std::exchange(other.size_, 0)),
        units_(std::move(other.units_)),
        object_(std::move(other.object_)) {}
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      type_ = std::exchange(other.type_, Type::kEmpty);
      number_ = std::exchange(other.number_, 0);
      size_ = std::exchange(other.size_, 0);
      units_ = std::move(other.units_);
      object_ = std::move(other.object_);
    }
    return *this;
  }

  // A logical value.
  static Variant Logical(bool value) {
    Variant v;
    v.type_ = Type::kLogical;
    v.number_ = value ? 1 : 0;
    return v;
  }
  // A number.
  static Variant Number(double value) {
    Variant v;
    v.type_ = Type::kNumber;
    v.number_ = value;
    return v;
  }
  // A string holding a copy of `value`.
  static Variant String(std::u16string_view value);
  // A value holding its own reference to `object` (the empty value when `object` is empty).
  static Variant Object(ObjectRef object) {
    Variant v;
    if (!object.IsEmpty()) {
      v.type_ = Type::kObject;
      v.object_ = std::move(object);
    }
    return v;
  }
  // A string of `source`'s units [pos, pos + count), sharing them instead of copying (clamped to
  // the string as substr does; the empty string when `source` holds no string).
  static Variant Substring(const Variant& source, std::size_t pos, std::size_t count) {
    Variant v;
    v.type_ = Type::kString;
    if (source.type_ == Type::kString && pos < source.size_) {
      v.size_ = std::min(count, source.size_ - pos);
      if (v.size_ > 0)
        v.units_ = std::shared_ptr<const char16_t[]>(source.units_, &source.units_[pos]);
    }
    return v;
  }
  // A string of the first `count` units of `units`, sharing them instead of copying.
  static Variant Shared(std::shared_ptr<const char16_t[]> units, std::size_t count) {
    Variant v;
    v.type_ = Type::kString;
    if (units != nullptr && count > 0) {
      v.size_ = count;
      v.units_ = std::move(units);
    }
    return v;
  }
  // A string made of the UTF-16LE code units in `bytes`: a final zero unit ends the string and is
  // not part of it; earlier zero units are characters; an odd last byte is ignored.
  static Variant FromBytes(std::span<const std::uint8_t> bytes);

  // Returns the kind of value held.
  Type type() const { return type_; }
  // True for the empty value.
  bool IsEmpty() const { return type_ == Type::kEmpty; }
  // Makes this the empty value, releasing what it held.
  void Clear() { *this = Variant(); }
  // Replaces this value by the string FromBytes(bytes) makes.
  void SetFromBytes(std::span<const std::uint8_t> bytes) { *this = FromBytes(bytes); }

  // The logical held; false for every other kind.
  bool logical() const { return type_ == Type::kLogical && number_ != 0; }
  // The number held; 0 for every other kind.
  double number() const { return type_ == Type::kNumber ? number_ : 0.0; }
  // The string held; empty for every other kind. Valid while this value holds the string.
  std::u16string_view string() const {
    return type_ == Type::kString && size_ != 0 ? std::u16string_view(units_.get(), size_)
                                                : std::u16string_view();
  }
  // The object held; an empty reference for every other kind.
  ObjectRef object() const& { return object_; }
  // The object held, moved out of this value (which is empty afterwards); else an empty reference.
  ObjectRef object() && {
    type_ = Type::kEmpty;
    return std::move(object_);
  }

 private:
  // Only the members of the value's kind are set; the others stay neutral (0, empty).
  Type type_ = Type::kEmpty;
  double number_ = 0;  // a number, or a logical as 1 or 0
  std::size_t size_ = 0;
  std::shared_ptr<const char16_t[]> units_;
  ObjectRef object_;
};

// Initialises COM for the calling thread; `reserved` must be null. The thread's first call answers
// S_OK, later ones S_FALSE ("already initialised"); each success needs one CoUninitialize.
HRESULT CoInitialize(void* reserved);
// Ends one initialisation of the calling thread; does nothing on a thread that has none.
void CoUninitialize();

// Makes a new object of the class registered as `prog_id` (any case; "VBScript.RegExp" is the
// one registered) into `object`. On failure `object` is left empty: CO_E_CLASSSTRING for an
// unknown identifier, CO_E_NOTINITIALIZED when the calling thread has not initialised COM.
HRESULT CreateObject(std::string_view prog_id, ObjectRef& object);

// Writes `value` into the property `name` of `object`; false when the object is empty or refuses.
bool PutProperty(const ObjectRef& object, std::string_view name, const Variant& value);
// Reads the property `name` of `object` (with `args`, e.g. the index of `Item`); the empty value
// when the object is empty or refuses the read (unknown name, bad argument, index out of range).
Variant GetProperty(const ObjectRef& object, std::string_view name,
                    std::initializer_list<Variant> args = {});
// Calls the method `name` of `object` with `args` and returns its result; the empty value when
// the object is empty or refuses the call. A property may be called and a method read alike.
Variant CallMethod(const ObjectRef& object, std::string_view name,
                   std::initializer_list<Variant> args = {});

// Returns the value as text: a string as it is, a number in its shortest decimal form ("3",
// "-0.25", "1000000"), a logical as "True" or "False"; the empty value and an object give "".
std::u16string VariantToText(const Variant& value);
// Returns the number a number value holds; 0 for every other kind.
inline double VariantToNumber(const Variant& value) { return value.number(); }
// Returns the object an object value holds; an empty reference for every other kind.
inline ObjectRef VariantToObject(const Variant& value) { return value.object(); }
// The same, taking the reference out of a value that is not needed any more.
inline ObjectRef VariantToObject(Variant&& value) { return std::move(value).object(); }
// Returns VariantToText(value) as UTF-16LE bytes followed by one zero unit (00 00 for "").
std::vector<std::uint8_t> VariantToWideBytes(const Variant& value);

}  // namespace platform
