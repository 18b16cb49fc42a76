#pragma once
// Small helpers around the UNO C++ binding, for the office module only.
//
// Under UndefinedBehaviorSanitizer, every function that calls through a UNO interface carries
// ORVANE_UNO_CALLS: the bridge builds its proxies' vtables at run time without type
// information, which the `vptr` check takes for a bad object. Only that check is left out, and
// only in those functions; the UNO headers' own templates are covered by the suppressions file
// (scripts/sanitizer/ubsan.supp).
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <initializer_list>
#include <string>
#include <string_view>

#define ORVANE_UNO_CALLS __attribute__((no_sanitize("vptr")))

namespace orvane::print::office {

namespace css = ::com::sun::star;
using ::rtl::OString;
using ::rtl::OUString;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

inline OUString ustr(std::string_view utf8) {
  return OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8);
}

inline std::string utf8(const OUString& text) {
  const OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

// The binding's initializer-list constructor of Sequence is for the office's own code only.
inline Sequence<css::beans::PropertyValue> properties(std::initializer_list<std::pair<const char*, Any>> items) {
  Sequence<css::beans::PropertyValue> out(static_cast<sal_Int32>(items.size()));
  css::beans::PropertyValue* p = out.getArray();
  for (const auto& [name, value] : items) {
    p->Name = OUString::createFromAscii(name);
    p->Value = value;
    ++p;
  }
  return out;
}

// An absolute file:// URL for a path (made absolute against the working folder first).
std::string fileUrl(const std::string& path);

// "what: message" for an exception the office raised.
inline std::string describe(const char* what, const css::uno::Exception& e) {
  std::string message = utf8(e.Message);
  return message.empty() ? std::string(what) : std::string(what) + ": " + message;
}

}  // namespace orvane::print::office
