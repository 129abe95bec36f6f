#pragma once
// A small writer of JSON text for the web monitor's answers: values are
// written as they come, commas and escapes taken care of. Texts are the
// station's bytes, in no known encoding: each byte from 0x7F is written as
// \u00XX (read as Latin-1), which keeps every answer valid JSON whatever a
// file name holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talo::web {

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of an object.
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view text);
    JsonWriter& Number(double value);  // a value that is no finite number is null
    JsonWriter& Integer(std::int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // Key and value at once.
    template <typename T>
    JsonWriter& Member(std::string_view name, const T& value) {
        Key(name);
        return Value(value);
    }
    const std::string& Text() const { return text_; }

  private:
    JsonWriter& Value(std::string_view text) { return String(text); }
    JsonWriter& Value(const std::string& text) { return String(text); }
    JsonWriter& Value(const char* text) { return String(text); }
    JsonWriter& Value(bool value) { return Bool(value); }
    JsonWriter& Value(double value) { return Number(value); }
    JsonWriter& Value(float value) { return Number(value); }
    JsonWriter& Value(int value) { return Integer(value); }
    JsonWriter& Value(long value) { return Integer(value); }
    JsonWriter& Value(long long value) { return Integer(value); }
    JsonWriter& Value(unsigned value) { return Integer(value); }
    JsonWriter& Value(unsigned long value) { return Integer(static_cast<std::int64_t>(value)); }
    JsonWriter& Value(unsigned long long value) {
        return Integer(static_cast<std::int64_t>(value));
    }
    template <typename T>
    JsonWriter& Value(const std::optional<T>& value) {
        return value ? Value(*value) : Null();
    }
    void BeforeValue();

    std::string text_;
    std::vector<bool> first_;  // per open object or array: nothing written in it yet
    bool afterKey_ = false;
};

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace talo::web
