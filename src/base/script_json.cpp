#include "base/script_json.hpp"

#include <map>
#include <string>
#include <vector>

#include "base/utf.hpp"

namespace vn::base {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at text[at], or -1.
long hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The text with every lone surrogate escape replaced by "\ufffd", and the generalised UTF-8
// value of each string (keys included, counted in order) that held one. Malformed strings are
// copied as they are, for the parser to refuse.
struct Rewritten {
  std::string text;
  std::map<std::size_t, std::string> lone;
};

Rewritten rewrite(std::string_view in) {
  Rewritten r;
  r.text.reserve(in.size());
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < in.size();) {
    if (in[i] != '"') {
      r.text += in[i++];
      continue;
    }
    std::string value;  // generalised UTF-8
    bool lone = false;
    r.text += in[i++];
    while (i < in.size() && in[i] != '"') {
      if (in[i] != '\\' || i + 1 >= in.size()) {
        value += in[i];
        r.text += in[i++];
        continue;
      }
      const char e = in[i + 1];
      if (e != 'u') {
        static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
        if (const auto k = kFrom.find(e); k != std::string_view::npos) value += kTo[k];
        r.text.append(in.substr(i, 2));
        i += 2;
        continue;
      }
      const long u = hex4(in, i + 2);
      if (u < 0) {
        r.text.append(in.substr(i, 2));
        i += 2;
        continue;
      }
      if (is_high(u) && in.substr(i + 6, 2) == "\\u" && is_low(hex4(in, i + 8))) {
        const long low = hex4(in, i + 8);
        append_utf8(value, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
        r.text.append(in.substr(i, 12));
        i += 12;
        continue;
      }
      append_utf8(value, static_cast<char32_t>(u));
      if (is_high(u) || is_low(u)) {
        lone = true;
        r.text += "\\ufffd";
      } else {
        r.text.append(in.substr(i, 6));
      }
      i += 6;
    }
    if (i < in.size()) r.text += in[i++];
    if (lone) r.lone.emplace(ordinal, std::move(value));
    ++ordinal;
  }
  return r;
}

// The DOM builder, with a depth bound and the lone-surrogate strings put back as binary values.
class Reader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

  Reader(Json& root, std::size_t max_depth, const std::map<std::size_t, std::string>* lone)
      : dom_(root, false), max_depth_(max_depth), lone_(lone) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) {
    if (const std::string* bytes = lone_value()) {
      Json::binary_t binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), kLoneSurrogateText);
      return dom_.binary(binary);
    }
    return dom_.string(v);
  }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool key(Json::string_t& v) {
    lone_value();  // a key is read with U+FFFD in place of its lone surrogates
    return dom_.key(v);
  }
  bool start_object(std::size_t n) { return ++depth_ <= max_depth_ && dom_.start_object(n); }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) { return ++depth_ <= max_depth_ && dom_.start_array(n); }
  bool end_array() { return --depth_, dom_.end_array(); }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(at, token, e);
  }

 private:
  // The generalised UTF-8 of the string just read, when it held a lone surrogate.
  const std::string* lone_value() {
    const std::size_t ordinal = strings_++;
    if (!lone_) return nullptr;
    const auto it = lone_->find(ordinal);
    return it == lone_->end() ? nullptr : &it->second;
  }

  Dom dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t strings_ = 0;
  const std::map<std::size_t, std::string>* lone_;
};

// Cheap test first: without a "\uD..." escape there is nothing to rewrite.
bool may_hold_surrogates(std::string_view text) {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2))
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
  return false;
}

}  // namespace

std::optional<Json> read_script_json(std::string_view text, std::size_t max_depth) {
  Json root;
  bool ok = false;
  if (may_hold_surrogates(text)) {
    Rewritten r = rewrite(text);
    Reader reader(root, max_depth, &r.lone);
    ok = Json::sax_parse(r.text.begin(), r.text.end(), &reader, Json::input_format_t::json, true);
  } else {
    Reader reader(root, max_depth, nullptr);
    ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true);
  }
  if (!ok) return std::nullopt;
  return root;
}

bool is_lone_surrogate_text(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kLoneSurrogateText;
}

}  // namespace vn::base
