/*
 * Implements a small COM-like layer: a per-thread initialization count, a table that maps prog IDs
 * to factories, Variant strings built from UTF-16 text or little-endian bytes, by-name property
 * access that turns failures and exceptions into false or an empty Variant, and conversion of
 * Variants to text and to wide byte buffers. CreateObject succeeds only after CoInitialize on the
 * same thread.
 */
#include "platform/com.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/script_regexp.h"

namespace platform {
namespace {

// CoInitialize raises this count and CoUninitialize lowers it, never below zero; CreateObject
// needs it above zero.
thread_local int com_init_count = 0;

struct ObjectClass {
  std::string_view prog_id;
  ObjectRef (*make)();
};

// Prog IDs are matched with SameName, and the first matching entry's factory is used.
constexpr ObjectClass kClasses[] = {
    {"VBScript.RegExp", &CreateScriptRegExp},
};

}  // namespace

Variant Variant::String(std::u16string_view value) {
  Variant v;
  v.type_ = Type::kString;
  v.size_ = value.size();
  // An empty value leaves units_ null with size 0, so nothing is allocated.
  if (!value.empty()) {
    auto units = std::make_shared_for_overwrite<char16_t[]>(value.size());
    std::memcpy(units.get(), value.data(), value.size() * sizeof(char16_t));
    v.units_ = std::move(units);
  }
  return v;
}

Variant Variant::FromBytes(std::span<const std::uint8_t> bytes) {
  // An odd trailing byte is dropped, and so is a single final zero unit; e.g. the 5 bytes 41 00 00
  // 00 42 give count 2, the last pair is 00 00, so the string is "A".
  std::size_t count = bytes.size() / 2;
  if (count > 0 && bytes[2 * count - 2] == 0 && bytes[2 * count - 1] == 0) --count;
  Variant v;
  v.type_ = Type::kString;
  v.size_ = count;
  if (count > 0) {
    auto units = std::make_shared_for_overwrite<char16_t[]>(count);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(units.get(), bytes.data(), count * sizeof(char16_t));
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      }
    }
    v.units_ = std::move(units);
  }
  return v;
}

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  // Only the first call on a thread answers S_OK; nested calls answer S_FALSE and each still needs
  // its own CoUninitialize.
  return com_init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (com_init_count > 0) --com_init_count;
}

HRESULT CreateObject(std::string_view prog_id, ObjectRef& object) {
  // Releasing first leaves object empty on every failure path.
  object.Release();
  if (com_init_count == 0) return CO_E_NOTINITIALIZED;
  for (const ObjectClass& object_class : kClasses) {
    if (!SameName(prog_id, object_class.prog_id)) continue;
    try {
      object = object_class.make();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // A factory that returns an empty reference is reported as out of memory.
    return object.IsEmpty() ? E_OUTOFMEMORY : S_OK;
  }
  return CO_E_CLASSSTRING;
}

bool PutProperty(const ObjectRef& object, std::string_view name, const Variant& value) {
  Dispatch* target = object.Get();
  if (target == nullptr) return false;
  try {
    return target->Put(name, value);
  } catch (...) {
    return false;
  }
}

// Every by-name read and call passes here, so no exception from an object escapes the layer.
Variant GetProperty(const ObjectRef& object, std::string_view name,
                    std::initializer_list<Variant> args) {
  Variant result;
  if (Dispatch* target = object.Get()) {
    try {
      if (!target->Get(name, std::span<const Variant>(args.begin(), args.size()), result)) {
        // A refused read and a thrown exception both yield an empty Variant, so callers cannot
        // tell them apart from a genuinely empty result.
        result.Clear();
      }
    } catch (...) {
      result.Clear();
    }
  }
  return result;
}

Variant CallMethod(const ObjectRef& object, std::string_view name,
                   std::initializer_list<Variant> args) {
  return GetProperty(object, name, args);
}

std::u16string VariantToText(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kString:
      return std::u16string(value.string());
    case Variant::Type::kLogical:
      return value.logical() ? u"True" : u"False";
    case Variant::Type::kNumber: {
      double number = value.number();
      // -0 compares equal to 0, so this turns negative zero into positive zero.
      if (number == 0) number = 0;  // no "-0"
      // Fixed notation keeps counts and positions in digits ("1000000", never "1e+06"); the
      // shortest digits that read back as the same number.
      char buffer[400];
      auto [end, error] =
          std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
      if (error != std::errc()) return {};
      return std::u16string(buffer, end);
    }
    // Empty and object values yield empty text.
    case Variant::Type::kEmpty:
    case Variant::Type::kObject:
      break;
  }
  return {};
}

std::vector<std::uint8_t> VariantToWideBytes(const Variant& value) {
  std::u16string text = VariantToText(value);
  std::vector<std::uint8_t> bytes;
  // Room for the little-endian units plus the terminating zero unit that FromBytes strips; u"Hi"
  // gives 48 00 69 00 00 00.
  bytes.reserve(2 * text.size() + 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace platform
