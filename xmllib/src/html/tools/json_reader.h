// A small JSON reader for the build's table generator and the conformance
// runners: whole documents in memory, strings decoded to UTF-8. Not part
// of the library.
//
// A "\uD800"-style escape of a lone surrogate is kept as its three-byte
// generalised UTF-8 form (ED A0 80), so that a reader can tell it apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../core/utf8.h"

namespace jsonreader {

// Turns JSON text into a tree of Value nodes by recursive descent. readFile loads a file whole and
// hands it to a Parser, whose value method picks the kind from the next character and calls itself
// for array elements and object members. The parsing methods share the cursor p_ and signal
// failure by returning false with a reason in error_. The cursor is not rewound afterwards, so a
// Parser is good for one parse.
struct Member;

// The kind says which of the other fields is meaningful; the rest keep their defaults. Children
// are held by value, so a Value owns its whole subtree.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Value> array;
    // Members in document order (the generator needs no lookup speed).
    std::vector<Member> object;

    // With duplicate keys the earliest member wins. The result is null when the key is absent or
    // this is not an object, and it points into the vector, so it dies when members are added or
    // the Value goes away.
    const Value *get(const std::string &key) const;
};

// An object's member, as a pair (first: the key, second: the value); a
// struct of its own so that Value stays a complete type for every compiler.
struct Member {
    std::string first;
    Value second;
};

// Out of the class: the members' type is complete only here.
inline const Value *Value::get(const std::string &key) const {
    for (const auto &m : object)
        if (m.first == key) return &m.second;
    return nullptr;
}

class Parser {
public:
    // The text is borrowed, not copied, so it must outlive the parser.
    Parser(const char *text, std::size_t size) : p_(text), end_(text + size) {}

    // Parses one whole document; false (with `error` set) on bad syntax.
    bool parse(Value &out, std::string &error) {
        if (!value(out, 0)) {
            error = error_.empty() ? "bad JSON" : error_;
            return false;
        }
        // Trailing white space is allowed, but anything else fails, even though the tree in `out`
        // is complete by then.
        skipSpace();
        if (p_ != end_) {
            error = "text after the JSON value";
            return false;
        }
        return true;
    }

private:
    const char *p_;
    const char *end_;
    std::string error_;

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool fail(const char *why) {
        error_ = why;
        return false;
    }
    bool literal(const char *word) {
        for (const char *w = word; *w; ++w, ++p_)
            if (p_ >= end_ || *p_ != *w) return fail("bad literal");
        return true;
    }
    bool hex4(std::uint32_t &v) {
        if (end_ - p_ < 4) return fail("short \\u escape");
        v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return fail("bad \\u escape");
        }
        return true;
    }
    bool string(std::string &out) {
        ++p_;  // the opening quote
        while (true) {
            if (p_ >= end_) return fail("unterminated string");
            char c = *p_++;
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= end_) return fail("unterminated escape");
            c = *p_++;
            switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t v;
                if (!hex4(v)) return false;
                if (v >= 0xD800 && v < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    const char *save = p_;
                    p_ += 2;
                    std::uint32_t low;
                    if (!hex4(low)) return false;
                    if (low >= 0xDC00 && low < 0xE000) {
                        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        p_ = save;
                    }
                }
                xmllib::utf8::append(out, v);
                break;
            }
            default: return fail("bad escape");
            }
        }
    }
    bool value(Value &out, int depth) {
        if (depth > 200) return fail("nested too deeply");
        skipSpace();
        if (p_ >= end_) return fail("unexpected end");
        switch (*p_) {
        case 'n': out.kind = Value::Null; return literal("null");
        case 't': out.kind = Value::Bool; out.boolean = true; return literal("true");
        case 'f': out.kind = Value::Bool; out.boolean = false; return literal("false");
        case '"': out.kind = Value::String; return string(out.string);
        case '[': {
            out.kind = Value::Array;
            ++p_;
            skipSpace();
            if (p_ < end_ && *p_ == ']') { ++p_; return true; }
            while (true) {
                out.array.emplace_back();
                if (!value(out.array.back(), depth + 1)) return false;
                skipSpace();
                if (p_ < end_ && *p_ == ',') { ++p_; continue; }
                if (p_ < end_ && *p_ == ']') { ++p_; return true; }
                return fail("expected , or ]");
            }
        }
        case '{': {
            out.kind = Value::Object;
            ++p_;
            skipSpace();
            if (p_ < end_ && *p_ == '}') { ++p_; return true; }
            while (true) {
                skipSpace();
                if (p_ >= end_ || *p_ != '"') return fail("expected a member name");
                std::string key;
                if (!string(key)) return false;
                skipSpace();
                if (p_ >= end_ || *p_ != ':') return fail("expected :");
                ++p_;
                out.object.push_back(Member{std::move(key), Value()});
                if (!value(out.object.back().second, depth + 1)) return false;
                skipSpace();
                if (p_ < end_ && *p_ == ',') { ++p_; continue; }
                if (p_ < end_ && *p_ == '}') { ++p_; return true; }
                return fail("expected , or }");
            }
        }
        default: {
            char *stop = nullptr;
            std::string digits(p_, static_cast<std::size_t>(std::min<long>(end_ - p_, 64)));
            out.kind = Value::Number;
            out.number = std::strtod(digits.c_str(), &stop);
            if (stop == digits.c_str()) return fail("bad value");
            p_ += stop - digits.c_str();
            return true;
        }
        }
    }
};

// Reads and parses a whole file; false with `error` set when it cannot.
inline bool readFile(const std::string &path, Value &out, std::string &error) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    // The local text may go away afterwards because the tree holds its own strings.
    return Parser(text.data(), text.size()).parse(out, error);
}

}  // namespace jsonreader
