// How the picture writes its text: numbers, escaped text and elements, each
// one way.
#ifndef FRYZJER_SVG_ELEMENT_HPP
#define FRYZJER_SVG_ELEMENT_HPP

#include <cstring>
#include <string>

namespace picture {

// The room a character takes, wide enough for a digit: in the plain text
// (the bars' numbers, the door's, the legend's words), and in the bold numbers
// of the violations and late lines.
const double CHAR_WIDTH = 6.5;
const double BOLD_CHAR_WIDTH = 7;
inline double text_width(const std::string &t, double per_char = CHAR_WIDTH)
{
    return per_char * (double)t.size();
}

// Text for an XML attribute or element.
std::string esc(const std::string &s);
// One decimal, as short as it goes: coordinates are most of the file.
std::string num(double d);
// "1.25 s", "12.5 s".
std::string seconds(double d);
// A path's data: from x, y a line of `op`: "h" or "v" so far across or
// down, "V" down to y `to`.
std::string path_line(double x, double y, const char *op, double to);

// One element, written as it is built: <name, its attributes in the order
// given (numbers through num, text escaped), then end() for an empty
// element, text() for one around a text, or open() for one whose children
// follow and which close_element() ends.
struct Element {
    Element(std::string &out, const char *name) : out(out), name(name)
    {
        out += '<';
        out += name;
    }
    Element &attr(const char *key, double value);
    Element &attr(const char *key, const std::string &value) { return attr(key, value.data(), value.size()); }
    Element &attr(const char *key, const char *value) { return attr(key, value, strlen(value)); }
    Element &attr(const char *key, const char *value, size_t n);
    void end() { out += "/>"; }
    void text(const std::string &t);
    void open() { out += '>'; }

    std::string &out;
    const char *name;
};
void close_element(std::string &out, const char *name);

} // namespace picture

#endif
