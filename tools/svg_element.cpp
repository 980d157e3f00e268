/*
 * Appends SVG markup piece by piece to a string the caller owns. An Element writes its opening on
 * construction, so its attributes must follow before end(), text() or open(), and before anything
 * else goes to the same string. Numbers pass through num and strings through esc_to, which keeps
 * coordinates short and the markup well formed.
 */
#include "svg_element.hpp"

#include <cmath>
#include <cstdio>

namespace picture {
namespace {

void esc_to(std::string &r, const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        // The cast matters where char is signed: bytes from 0x80 up would be negative and UTF-8
        // text would lose them.
        default:
            // XML 1.0 allows no other control characters.
            if ((unsigned char)c >= 0x20 || c == '\t' || c == '\n')
                r += c;
        }
    }
}

} // namespace

std::string esc(const std::string &s)
{
    std::string r;
    esc_to(r, s.data(), s.size());
    return r;
}

// The decimal is rounded as printf's "%.1f" rounds it (the exact value, half
// to even), without its cost.
std::string num(double d)
{
    // Written as a negation so that NaN goes to snprintf too; the bound keeps the tenths within a
    // 64-bit long.
    if (!(std::fabs(d) < 1e15)) {
        char b[32];
        snprintf(b, sizeof b, "%.1f", d);
        return b;
    }
    double q = std::floor(d * 10);
    if (std::fma(d, 10, -q) < 0) // d * 10 rounded up to q
        q -= 1;
    // fma sees the exact product: 0.35 is stored just below 0.35, so it gives 0.3 although d * 10
    // rounds to 3.5. A true tie goes to the even tenth: 0.25 gives 0.2, 0.75 gives 0.8.
    double half = std::fma(d, 10, -(q + 0.5));
    if (half > 0 || (half == 0 && std::fmod(q, 2) != 0))
        q += 1;
    long tenths = (long)q;
    char b[32], *e = b + sizeof b, *p = e;
    unsigned long u = tenths < 0 ? (unsigned long)-tenths : (unsigned long)tenths;
    if (u % 10) {
        *--p = (char)('0' + u % 10);
        *--p = '.';
    }
    u /= 10;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    // The sign comes from the rounded tenths, so -0.04 is written 0, not -0.
    if (tenths < 0)
        *--p = '-';
    return std::string(p, (size_t)(e - p));
}

std::string seconds(double d)
{
    char b[32];
    snprintf(b, sizeof b, d < 10 ? "%.2f s" : "%.1f s", d);
    return b;
}

std::string path_line(double x, double y, const char *op, double to)
{
    return "M" + num(x) + " " + num(y) + op + num(to);
}

Element &Element::attr(const char *key, double value)
{
    out += ' ';
    out += key;
    out += "=\"";
    out += num(value);
    out += '"';
    return *this;
}

Element &Element::attr(const char *key, const char *value, size_t n)
{
    out += ' ';
    out += key;
    out += "=\"";
    esc_to(out, value, n);
    out += '"';
    return *this;
}

void Element::text(const std::string &t)
{
    out += '>';
    esc_to(out, t.data(), t.size());
    close_element(out, name);
}

void close_element(std::string &out, const char *name)
{
    out += "</";
    out += name;
    out += '>';
}

} // namespace picture
