/*
 * Turns the XML text of a GDAL_METADATA tag into a list of MetadataItem and looks items up by name
 * and sample. parse_gdal_metadata drives a Parser, whose methods consume the text from left to
 * right through one shared position, at_. Every refusal goes through fail, which adds the current
 * position to the message and throws. metadata_item then searches the finished list without the
 * parser.
 */
#include "core/gdal_metadata.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace travok::core {

namespace {

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(what + " at character " + std::to_string(at_ + 1));
    }
    bool done() const { return at_ >= s_.size(); }
    void blanks() {
        while (!done() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    // The position moves only on a match, so callers can try one word after another. This tests a
    // prefix: what follows the word is left to the next call, as with the blanks allowed between
    // "</GDALMetadata" and its ">".
    bool take(std::string_view word) {
        if (s_.substr(at_).starts_with(word)) {
            at_ += word.size();
            return true;
        }
        return false;
    }
    void expect(std::string_view word) {
        if (!take(word)) fail("'" + std::string(word) + "' expected");
    }
    // An XML declaration or a comment before or between elements.
    void extras() {
        for (;;) {
            blanks();
            if (take("<?")) {
                skip_to("?>");
            } else if (take("<!--")) {
                skip_to("-->");
            } else {
                return;
            }
        }
    }
    void skip_to(std::string_view end) {
        const std::size_t e = s_.find(end, at_);
        if (e == std::string_view::npos) fail("'" + std::string(end) + "' missing");
        at_ = e + end.size();
    }
    std::string name() {
        const std::size_t from = at_;
        while (!done() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_' || s_[at_] == '-' ||
                           s_[at_] == ':' || s_[at_] == '.'))
            ++at_;
        if (at_ == from) fail("a name expected");
        return std::string(s_.substr(from, at_ - from));
    }
    // Attributes up to '>' or '/>': name="value" or name='value'. True when
    // the element is empty ("/>").
    bool attributes(std::vector<std::pair<std::string, std::string>>& out) {
        for (;;) {
            blanks();
            if (take("/>")) return true;
            if (take(">")) return false;
            std::string n = name();
            blanks();
            expect("=");
            blanks();
            if (done() || (s_[at_] != '"' && s_[at_] != '\'')) fail("a quoted value expected");
            const char q = s_[at_++];
            const std::size_t e = s_.find(q, at_);
            if (e == std::string_view::npos) fail("the quoted value does not end");
            // at_ still stands at the first character of the value while text decodes it, so a bad
            // reference is reported at the start of its value.
            out.emplace_back(std::move(n), text(s_.substr(at_, e - at_)));
            at_ = e + 1;
        }
    }
    // Text up to the next '<', with its references replaced.
    std::string text_until_tag() {
        // The caller expects the closing tag at this '<', so a nested element or a comment inside
        // an Item is refused there.
        const std::size_t e = s_.find('<', at_);
        if (e == std::string_view::npos) fail("the text does not end");
        std::string t = text(s_.substr(at_, e - at_));
        at_ = e;
        return t;
    }

private:
    // Decodes in one pass: k jumps to the semicolon and the output is not read again, so
    // "&amp;lt;" gives the text "&lt;" and not "<".
    std::string text(std::string_view raw) const {
        std::string out;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '<') fail("'<' inside a value");
            if (raw[k] != '&') {
                out += raw[k];
                continue;
            }
            const std::size_t semi = raw.find(';', k);
            if (semi == std::string_view::npos) fail("'&' without ';'");
            const std::string_view ref = raw.substr(k + 1, semi - k - 1);
            if (ref == "amp") out += '&';
            else if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "quot") out += '"';
            else if (ref == "apos") out += '\'';
            else if (ref.starts_with('#')) utf8(out, code_point(ref.substr(1)));
            else fail("unknown entity '&" + std::string(ref) + ";'");
            k = semi;
        }
        return out;
    }
    std::uint32_t code_point(std::string_view digits) const {
        const bool hex = digits.starts_with('x') || digits.starts_with('X');
        if (hex) digits.remove_prefix(1);
        std::uint32_t v = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
        // from_chars stops at the first character that is no digit, so r.ptr must reach the end:
        // "65x" is refused although 65 was read. Zero, the surrogates D800 to DFFF and values
        // above 10FFFF are refused too.
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v == 0 ||
            v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            fail("a character reference that names no character");
        return v;
    }
    // Example: "&#xE9;" gives c = 0xE9, which needs two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
    // 0xA9. code_point has limited c to 0x10FFFF, so four bytes are enough for the last branch.
    static void utf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

int sample_number(const Parser& p, const std::string& v) {
    int n = -1;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    // A negative number is refused because -1 in MetadataItem marks an item of the whole image.
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || n < 0)
        p.fail("sample '" + v + "' is not a number of a sample");
    return n;
}

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

}  // namespace

std::vector<MetadataItem> parse_gdal_metadata(std::string_view xml) {
    // The tag's text may end in NULs.
    while (!xml.empty() && xml.back() == '\0') xml.remove_suffix(1);
    Parser p(xml);
    p.extras();
    p.expect("<GDALMetadata");
    std::vector<std::pair<std::string, std::string>> ignored;
    std::vector<MetadataItem> items;
    if (!p.attributes(ignored)) {
        for (;;) {
            p.extras();
            if (p.take("</GDALMetadata")) {
                p.blanks();
                p.expect(">");
                break;
            }
            p.expect("<Item");
            std::vector<std::pair<std::string, std::string>> attrs;
            MetadataItem item;
            const bool empty = p.attributes(attrs);
            bool named = false;
            // Attributes other than name, sample and role are skipped, and when one is repeated
            // its last value stands. A name must be given but may be empty.
            for (const auto& [n, v] : attrs) {
                if (n == "name") {
                    item.name = v;
                    named = true;
                } else if (n == "sample") {
                    item.sample = sample_number(p, v);
                } else if (n == "role") {
                    item.role = v;
                }
            }
            if (!named) p.fail("an Item without a name");
            if (!empty) {
                item.text = p.text_until_tag();
                p.expect("</Item");
                p.blanks();
                p.expect(">");
            }
            items.push_back(std::move(item));
        }
    }
    p.extras();
    if (!p.done()) p.fail("text after </GDALMetadata>");
    return items;
}

// The sample must match exactly, so -1 finds only items of the image. The result tells an absent
// item (nullopt) from one with empty text, as an Item closed by "/>" has. A later item of the same
// name and sample is never reached.
std::optional<std::string> metadata_item(const std::vector<MetadataItem>& items, std::string_view name, int sample) {
    for (const MetadataItem& i : items)
        if (i.sample == sample && same_word(i.name, name)) return i.text;
    return std::nullopt;
}

}  // namespace travok::core
