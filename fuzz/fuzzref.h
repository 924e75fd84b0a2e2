#pragma once

// Straightforward reference versions of the codec rules, written independently of src/codec so
// that the fuzzers can compare the real code against them. Slow and simple on purpose.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzref {

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "invariant violated: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

/// Value of a hex digit, or -1.
inline int digit(unsigned char c)
{
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v)
        if (c == static_cast<unsigned char>(lower[v]) || c == static_cast<unsigned char>(upper[v]))
            return v;
    return -1;
}

inline uint8_t pair(unsigned char high, unsigned char low)
{
    if (digit(low) < 0)
        return 0;
    return static_cast<uint8_t>((digit(high) < 0 ? 0 : digit(high)) * 16 + digit(low));
}

/// Bit-by-bit CRC-16/MODBUS.
inline uint16_t crc(const std::vector<uint8_t> &data)
{
    uint16_t reg = 0xFFFF;
    for (uint8_t b : data) {
        reg ^= b;
        for (int k = 0; k < 8; ++k)
            reg = (reg & 1) ? static_cast<uint16_t>((reg >> 1) ^ 0xA001) : (reg >> 1);
    }
    return reg;
}

/// Start bytes: -1 when malformed, else the 16-bit value.
inline long startBytes(const std::string &text)
{
    if (text.size() > 9)
        return -1;
    std::string got;
    for (unsigned char c : text) {
        if (digit(c) >= 0 || c == 'x' || c == 'X')
            got.push_back(static_cast<char>(c));
        if (got.size() == 8)
            break;
    }
    if (got.size() < 8)
        return -1;
    return pair(got[2], got[3]) | (pair(got[6], got[7]) << 8);
}

enum Outcome { Ok, Err1, Err2, Err3, Empty, TooLong };

/// The command notation as a character-at-a-time state machine. Payload growth past 4093
/// bytes stops the walk at once.
inline Outcome payload(const std::string &text, std::vector<uint8_t> &out)
{
    out.clear();
    std::string token;
    bool quoted = false;
    bool slash = false;
    auto push = [&](uint8_t b) {
        out.push_back(b);
        return out.size() <= 4093;
    };
    auto flush = [&]() {
        for (size_t k = 0; k + 1 < token.size(); k += 2)
            if (!push(pair(token[k], token[k + 1])))
                return false;
        token.clear();
        return true;
    };
    for (unsigned char c : text) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (!push(c))
                return TooLong;
            continue;
        }
        if (c == ' ' || c == '/') {
            if (token.size() % 2)
                return c == ' ' ? Err1 : Err2;
            if (!flush())
                return TooLong;
            if (c == '/') {
                slash = true;
                break;
            }
        } else if (c == '"') {
            token.clear();
            quoted = true;
        } else if (c < 0x20 || c >= 0x80) {
            // ignored
        } else {
            token.push_back(static_cast<char>(c));
        }
    }
    if (!slash) {
        if (token.size() % 2)
            return Err3;
        if (!flush())
            return TooLong;
    }
    return out.empty() ? Empty : Ok;
}

} // namespace fuzzref
