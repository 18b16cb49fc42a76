#pragma once
// Tokenizer for the statement text clients send: stored-procedure calls, embedded insert
// statements and query conditions. Text is GBK; a string literal runs between single quotes
// with every quote inside it doubled. GBK trail bytes never take the value of a quote, so the
// scan can go byte by byte.
//
// The tokenizer is deliberately strict: whatever is not plainly part of the small statement
// language the client speaks (comments, statement separators, quoted identifiers, variables,
// bytes above 0x7F outside literals, a number glued to a name, an unterminated literal) is an
// error, and the server refuses the whole statement instead of guessing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testserver {

enum class TokenKind {
    Identifier,   // a name, dotted parts joined: "tarvo.dbo.client_rec", "a.icid", "CALL"
    Number,       // unsigned decimal: digits with an optional fraction
    String,       // a quoted literal; `text` holds its value with doubled quotes undone
    Placeholder,  // "#1234567#": where the server puts the id of a new record
    Marker,       // "?": a parameter marker of a procedure call
    Punct,        // ( ) , = < > <= >= <> != + - * / { }
};

struct Token {
    TokenKind kind;
    std::string text;       // the value (String) or the characters as written
    std::size_t begin = 0;  // byte span in the source text
    std::size_t end = 0;
};

struct LexOptions {
    bool braces = false;        // "{" and "}" (the call form "{?=CALL ...}")
    bool markers = false;       // "?"
    bool placeholders = false;  // "#digits#"
};

struct LexResult {
    bool ok = false;
    std::vector<Token> tokens;
    std::string error;        // why the text was refused (for the server log)
    std::size_t errorAt = 0;  // byte offset of the refusal
};

LexResult tokenize(std::string_view text, const LexOptions& options = {});

// True when `token` is the identifier `word`, ASCII case ignored.
bool isWord(const Token& token, std::string_view word);
bool isPunct(const Token& token, std::string_view punct);

// ASCII lower case of a text (other bytes kept).
std::string asciiLower(std::string_view text);

// A quoted SQL literal of `value` (quotes doubled), for statements the server writes itself.
std::string quoteLiteral(std::string_view value);

}  // namespace orvane::testserver
