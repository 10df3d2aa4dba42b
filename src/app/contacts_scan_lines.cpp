#include "app/contacts_scan_lines.hpp"

#include <array>
#include <optional>
#include <set>
#include <unordered_set>

#include "base/utf.hpp"

namespace vn::app {

namespace {

// The characters with the Unicode White_Space property, UTF-8 encoded.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t",           "\n",           "\v",           "\f",           "\r",
    " ",            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Trims white space at both ends of valid UTF-8 text.
std::string_view trim(std::string_view text) {
  for (bool again = true; again;) {
    again = false;
    for (const auto ws : kWhiteSpace) {
      if (text.starts_with(ws)) {
        text.remove_prefix(ws.size());
        again = true;
      }
      if (text.ends_with(ws)) {
        text.remove_suffix(ws.size());
        again = true;
      }
    }
  }
  return text;
}

// Checks one JSON text as a WinContact while it is parsed: the value must be an object, its own
// members must have distinct keys, and "name" and "number" must be strings. Nested values are
// only checked for being well-formed JSON.
class ContactReader {
 public:
  using Json = base::Json;

  bool null() { return member_value(nullptr); }
  bool boolean(bool) { return member_value(nullptr); }
  bool number_integer(Json::number_integer_t) { return member_value(nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return member_value(nullptr); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return member_value(nullptr); }
  bool string(Json::string_t& value) { return member_value(&value); }
  bool binary(Json::binary_t&) { return member_value(nullptr); }

  bool start_object(std::size_t) {
    if (depth_ > 0 && !member_value(nullptr)) return false;
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!member_value(nullptr)) return false;
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(Json::string_t& key) {
    if (depth_ != 1) return true;
    if (!keys_.insert(key).second) return false;
    key_ = key;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<WinContact> contact() const {
    if (!name_ || !number_) return std::nullopt;
    return WinContact{*name_, *number_};
  }

 private:
  // A value begins; at the top level there is no member, so only an object may start there.
  bool member_value(const std::string* text) {
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    if (key_ == "name" || key_ == "number") {
      if (text == nullptr) return false;
      (key_ == "name" ? name_ : number_) = *text;
    }
    return true;
  }

  int depth_ = 0;
  std::set<std::string> keys_;
  std::string key_;
  std::optional<std::string> name_;
  std::optional<std::string> number_;
};

std::optional<WinContact> read_contact(std::string_view line) {
  ContactReader reader;
  if (!base::Json::sax_parse(line, &reader)) return std::nullopt;
  return reader.contact();
}

}  // namespace

base::Json to_json(const WinContact& contact) {
  return base::Json{{"name", contact.name}, {"number", contact.number}};
}

std::vector<WinContact> read_contact_lines(std::string_view output) {
  const std::string text = base::utf8_lossy(output);
  std::vector<WinContact> contacts;
  std::unordered_set<std::string> seen_numbers;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    line = trim(line);
    if (!line.starts_with('{')) continue;
    auto contact = read_contact(line);
    if (!contact) continue;
    const std::string_view number = trim(contact->number);
    if (number.empty()) continue;
    if (!seen_numbers.emplace(number).second) continue;
    contacts.push_back(std::move(*contact));
  }
  return contacts;
}

}  // namespace vn::app
