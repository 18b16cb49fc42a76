// The flat JSON readers over any answer text, and the builder's promise that a written string
// never breaks the JSON around it, whatever bytes the text holds.
#include <cstdlib>

#include "fuzz_support.h"
#include "util/json.h"

using namespace orvane::util;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json = orvane::fuzz::asText(data, size);
    (void)jsonWellFormed(json);
    for (std::string_view key : {"code", "msg", "data", "list", "total", "a"}) {
        (void)jsonGetText(key, json, 256);
        (void)jsonGetText(key, json, 1, false);
        (void)jsonGetInt(key, json, -1);
        (void)jsonGetDouble(key, json, 0.5);
        (void)jsonValueKind(key, json);
        (void)jsonGetInteger(key, json);
        if (auto elements = jsonArrayElements(key, json)) {
            for (auto e : *elements) (void)jsonWellFormed(e);
        }
    }
    (void)jsonDecodeString(json, 64, true);

    for (int codePage : {936, 65001}) {
        std::string body = "{";
        jsonAddText(body, "t", json, false, JsonTextOptions{codePage, false, true, true});
        body += "}";
        if (!jsonWellFormed(body)) std::abort();
    }
    return 0;
}
