#pragma once
// A catalogue of the fields of the six record types: name, place and kind of every field, for
// tools that show or export records without knowing their structs (the command-line front
// end's dump, diagnostics). Reserved bytes are not listed.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvane::store {

enum class TableKind { Contacts, Shipments, Goods, Pieces, Checks, Xoo };

enum class FieldKind {
  Int,     // signed little-endian integer of `size` bytes
  UInt,    // unsigned little-endian integer of `size` bytes
  Double,  // `count` IEEE-754 doubles
  Text,    // GBK, NUL-terminated within `size` bytes
};

struct FieldInfo {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  FieldKind kind;
  std::size_t count = 1;    // doubles in a Double field
  bool hundredths = false;  // an int32 amount in hundredths
};

struct TableInfo {
  TableKind kind;
  std::string_view baseName;  // file name without ".dat": "recinput", ...
  std::size_t recordLength;
};

std::span<const TableInfo> tableInfos();
const TableInfo* tableByBaseName(std::string_view baseName);
std::span<const FieldInfo> fieldsOf(TableKind kind);

// The value of a field as text: integers in decimal, doubles as the shortest decimal text
// that reads back the same (several separated by ","), text converted from GBK to UTF-8.
// `record` holds at least the record length of the field's table.
std::string fieldValueUtf8(const char* record, const FieldInfo& field);

}  // namespace orvane::store
