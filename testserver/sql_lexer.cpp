/*
 * Turns statement text into a flat token list in one left-to-right pass, with one branch per token
 * shape, and adds small helpers that later parsing uses to test tokens and to write literals back
 * out. tokenize is the only producer of tokens. Its options turn on braces, "?" markers and
 * "#digits#" placeholders, which only some statement forms allow, and any character outside the
 * accepted set ends the scan with a refusal. A refusal empties the token list, so callers never
 * see a partial result. The character classes are ASCII only, so bytes of 0x80 and above can pass
 * only inside a string literal.
 */
#include "testserver/sql_lexer.h"

namespace orvane::testserver {
namespace {

bool isIdentStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentPart(unsigned char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Clears the tokens already collected and records the reason and byte offset, then returns a copy
// of the result. A refused statement therefore carries no tokens, and every refusal path in
// tokenize is a single return.
LexResult refuse(LexResult& result, std::string why, std::size_t at) {
    result.ok = false;
    result.tokens.clear();
    result.error = std::move(why);
    result.errorAt = at;
    return result;
}

}  // namespace

LexResult tokenize(std::string_view text, const LexOptions& options) {
    LexResult result;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Reading the byte as unsigned char keeps GBK lead bytes of 0x80 and above positive, so
        // the class tests and the non-ASCII check below compare them correctly.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (isSpace(c)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        // Inside a literal a doubled quote adds one quote to the value, and the first lone quote
        // closes it. Example: the text 'it''s' gives the value it's, with begin at the opening
        // quote and end just past the closing one.
        if (c == '\'') {
            std::string value;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == '\'') {
                    if (i + 1 < n && text[i + 1] == '\'') {
                        value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed) return refuse(result, "unterminated string literal", start);
            // A literal directly followed by a name character is refused, so 'x'y cannot be read
            // as a literal glued to a name.
            if (i < n && (isIdentPart(static_cast<unsigned char>(text[i])) || text[i] == '\''))
                return refuse(result, "string literal runs into a name", i);
            result.tokens.push_back({TokenKind::String, std::move(value), start, i});
            continue;
        }
        // Dotted names become one token, so "tarvo.dbo.client_rec" is a single identifier. A name
        // ending in a dot, a dot followed by a digit, or a quote right after the name is refused
        // below.
        if (isIdentStart(c)) {
            while (true) {
                while (i < n && isIdentPart(static_cast<unsigned char>(text[i]))) ++i;
                // A dotted name continues only when a name part follows the dot directly.
                if (i + 1 < n && text[i] == '.' && isIdentStart(static_cast<unsigned char>(text[i + 1]))) {
                    ++i;
                    continue;
                }
                break;
            }
            if (i < n && (text[i] == '\'' || text[i] == '.'))
                return refuse(result, "name followed by a quote or a stray dot", i);
            result.tokens.push_back({TokenKind::Identifier, std::string(text.substr(start, i - start)), start, i});
            continue;
        }
        // At most one fraction is allowed, with digits on both sides of the dot: "12.5" is one
        // token, while "12.", "1.2.3" and "12abc" are refused because the character after the
        // number is checked. A sign is never part of the number, so "-5" gives Punct "-" and then
        // Number "5".
        if (isDigit(c)) {
            while (i < n && isDigit(static_cast<unsigned char>(text[i]))) ++i;
            if (i + 1 < n && text[i] == '.' && isDigit(static_cast<unsigned char>(text[i + 1]))) {
                ++i;
                while (i < n && isDigit(static_cast<unsigned char>(text[i]))) ++i;
            }
            if (i < n && (isIdentPart(static_cast<unsigned char>(text[i])) || text[i] == '.' || text[i] == '\''))
                return refuse(result, "malformed number", i);
            result.tokens.push_back({TokenKind::Number, std::string(text.substr(start, i - start)), start, i});
            continue;
        }
        // A placeholder needs at least one digit and a closing '#': "#1234567#" passes, while "##"
        // and a trailing "#12" are refused. Without the option, '#' falls through to the
        // unexpected-character refusal.
        if (c == '#' && options.placeholders) {
            ++i;
            while (i < n && isDigit(static_cast<unsigned char>(text[i]))) ++i;
            if (i == start + 1 || i >= n || text[i] != '#') return refuse(result, "malformed placeholder", start);
            ++i;
            result.tokens.push_back({TokenKind::Placeholder, std::string(text.substr(start, i - start)), start, i});
            continue;
        }
        if (c == '?' && options.markers) {
            ++i;
            result.tokens.push_back({TokenKind::Marker, "?", start, i});
            continue;
        }
        if ((c == '{' || c == '}') && options.braces) {
            ++i;
            result.tokens.push_back({TokenKind::Punct, std::string(1, static_cast<char>(c)), start, i});
            continue;
        }
        if (c == '-' && i + 1 < n && text[i + 1] == '-') return refuse(result, "comment", start);
        if (c == '/' && i + 1 < n && text[i + 1] == '*') return refuse(result, "comment", start);
        // "<=", ">=", "!=" and "<>" each become one two-byte token, and a lone '<' or '>' is one
        // byte. A '!' not followed by '=' is refused.
        if (c == '<' || c == '>' || c == '!') {
            if (i + 1 < n && text[i + 1] == '=') {
                i += 2;
            } else if (c == '<' && i + 1 < n && text[i + 1] == '>') {
                i += 2;
            } else if (c == '!') {
                return refuse(result, "stray '!'", start);
            } else {
                ++i;
            }
            result.tokens.push_back({TokenKind::Punct, std::string(text.substr(start, i - start)), start, i});
            continue;
        }
        switch (c) {
            case '(':
            case ')':
            case ',':
            case '=':
            case '+':
            case '-':
            case '*':
            case '/':
                ++i;
                result.tokens.push_back({TokenKind::Punct, std::string(1, static_cast<char>(c)), start, i});
                continue;
            case ';':
                return refuse(result, "statement separator", start);
            default:
                break;
        }
        // Bytes of 0x80 and above get their own reason, because they are accepted only inside
        // literals.
        if (c >= 0x80) return refuse(result, "non-ASCII byte outside a literal", start);
        return refuse(result, std::string("unexpected character '") + static_cast<char>(c) + "'", start);
    }
    // Reaching the end succeeds even for empty or whitespace-only text, which gives ok with no
    // tokens.
    result.ok = true;
    return result;
}

// Only identifiers can match: the lengths are compared first, then the bytes with ASCII letters
// folded. So "CALL" matches "call", but a String token with the same text never does.
bool isWord(const Token& token, std::string_view word) {
    if (token.kind != TokenKind::Identifier || token.text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char a = token.text[i];
        char b = word[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool isPunct(const Token& token, std::string_view punct) {
    return token.kind == TokenKind::Punct && token.text == punct;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Doubles each quote, the inverse of the literal scan in tokenize. The value it's becomes 'it''s',
// which tokenizes back to it's.
std::string quoteLiteral(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace orvane::testserver
