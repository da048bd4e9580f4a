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

thread_local int com_init_count = 0;

struct ObjectClass {
  std::string_view prog_id;
  std::shared_ptr<Dispatch> (*make)();
};

constexpr ObjectClass kClasses[] = {
    {"VBScript.RegExp", &CreateScriptRegExp},
};

// Every by-name request passes here, so no exception from an object escapes the layer.
Variant Invoke(const ObjectRef& object, std::string_view name,
               std::initializer_list<Variant> args) {
  Dispatch* target = object.Get();
  if (target == nullptr) return {};
  try {
    Variant result;
    if (!target->Get(name, std::span<const Variant>(args.begin(), args.size()), result)) return {};
    return result;
  } catch (...) {
    return {};
  }
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

Variant Variant::Logical(bool value) {
  Variant v;
  v.data_ = value;
  return v;
}

Variant Variant::Number(double value) {
  Variant v;
  v.data_ = value;
  return v;
}

Variant Variant::String(std::u16string_view value) {
  Variant v;
  Text text;
  text.size = value.size();
  if (!value.empty()) {
    auto units = std::make_shared_for_overwrite<char16_t[]>(value.size());
    std::memcpy(units.get(), value.data(), value.size() * sizeof(char16_t));
    text.units = std::move(units);
  }
  v.data_ = std::move(text);
  return v;
}

Variant Variant::Substring(const Variant& source, std::size_t pos, std::size_t count) {
  Variant v;
  Text text;
  if (const Text* whole = std::get_if<Text>(&source.data_); whole != nullptr && pos < whole->size) {
    text.size = std::min(count, whole->size - pos);
    if (text.size > 0)
      text.units = std::shared_ptr<const char16_t[]>(whole->units, &whole->units[pos]);
  }
  v.data_ = std::move(text);
  return v;
}

Variant Variant::Object(ObjectRef object) {
  Variant v;
  if (!object.IsEmpty()) v.data_ = std::move(object);
  return v;
}

Variant Variant::FromBytes(std::span<const std::uint8_t> bytes) {
  std::size_t count = bytes.size() / 2;
  if (count > 0 && bytes[2 * count - 2] == 0 && bytes[2 * count - 1] == 0) --count;
  Variant v;
  Text text;
  text.size = count;
  if (count > 0) {
    auto units = std::make_shared_for_overwrite<char16_t[]>(count);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(units.get(), bytes.data(), count * sizeof(char16_t));
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      }
    }
    text.units = std::move(units);
  }
  v.data_ = std::move(text);
  return v;
}

bool Variant::logical() const {
  const bool* value = std::get_if<bool>(&data_);
  return value != nullptr && *value;
}

double Variant::number() const {
  const double* value = std::get_if<double>(&data_);
  return value != nullptr ? *value : 0.0;
}

std::u16string_view Variant::string() const {
  const Text* text = std::get_if<Text>(&data_);
  if (text == nullptr || text->size == 0) return {};
  return {text->units.get(), text->size};
}

ObjectRef Variant::object() const {
  const ObjectRef* object = std::get_if<ObjectRef>(&data_);
  return object != nullptr ? *object : ObjectRef();
}

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  return com_init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (com_init_count > 0) --com_init_count;
}

HRESULT CreateObject(std::string_view prog_id, ObjectRef& object) {
  object.Release();
  if (com_init_count == 0) return CO_E_NOTINITIALIZED;
  for (const ObjectClass& object_class : kClasses) {
    if (!SameName(prog_id, object_class.prog_id)) continue;
    try {
      object = ObjectRef(object_class.make());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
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

Variant GetProperty(const ObjectRef& object, std::string_view name,
                    std::initializer_list<Variant> args) {
  return Invoke(object, name, args);
}

Variant CallMethod(const ObjectRef& object, std::string_view name,
                   std::initializer_list<Variant> args) {
  return Invoke(object, name, args);
}

std::u16string VariantToText(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::kString:
      return std::u16string(value.string());
    case Variant::Type::kLogical:
      return value.logical() ? u"True" : u"False";
    case Variant::Type::kNumber: {
      double number = value.number();
      if (number == 0) number = 0;  // no "-0"
      // Fixed notation keeps counts and positions in digits ("1000000", never "1e+06"); the
      // shortest digits that read back as the same number.
      char buffer[400];
      auto [end, error] =
          std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
      if (error != std::errc()) return {};
      return std::u16string(buffer, end);
    }
    case Variant::Type::kEmpty:
    case Variant::Type::kObject:
      break;
  }
  return {};
}

double VariantToNumber(const Variant& value) { return value.number(); }

ObjectRef VariantToObject(const Variant& value) { return value.object(); }

std::vector<std::uint8_t> VariantToWideBytes(const Variant& value) {
  std::u16string text = VariantToText(value);
  std::vector<std::uint8_t> bytes;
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
