// address jp, address city, remote-check: the foreign-address helpers of the entry form.
#include <ostream>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/output.h"
#include "lookup/address_book.h"
#include "lookup/remote_area.h"
#include "server/base_data.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/http_shared.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Fields of the address book and city list are GBK and are printed as UTF-8; gbk() turns
// command-line text the other way for the remote-area check.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string gbk(std::string_view utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// A field's line breaks as the one-line form shows them.
std::string oneLine(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR LF pair becomes " / "; a lone CR or LF is copied. Example: "1-2", CR LF,
        // "Tower" gives "1-2 / Tower".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += " / ";
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct AddressJp final : Command {
    std::string postcode;
    bool english = false;
    void declare(CLI::App& c) override {
        c.add_option("POSTCODE", postcode, "the 7-digit postcode")->required();
        c.add_flag("--english", english, "return the address in English (else Japanese)");
    }
    int run(Context& context) override {
        lookup::JapanAddressBook book;
        if (!book.load(util::homeFile(context.home(), lookup::kJapanAddressFile))) {
            context.err << lookup::kJapanAddressFile << ": no usable Japanese address book in the home\n";
            return kFailure;
        }
        std::string digits;
        // Hyphens are dropped, so 123-4567 and 1234567 ask for the same postcode.
        for (const char ch : postcode)
            if (ch != '-') digits.push_back(ch);
        const auto number = util::parseInteger(digits);
        // A line that is not a number from 1 to 9999999 skips the lookup and gives index -1;
        // whatever addressFor returns for it is checked below.
        const int index = number && *number > 0 && *number <= 9999999 ? book.findPostcode(static_cast<std::int32_t>(*number)) : -1;
        // The flag is inverted: true asks for the Japanese form.
        const auto address = book.addressFor(index, !english);
        if (!address) {
            context.err << "postcode " << postcode << " is not in the Japanese address book\n";
            return kFailure;
        }
        // One KEY=value line per receiver field; the postcode is printed as the book gives it,
        // without a conversion.
        context.out << "RPOST=" << address->postcode << "\n"
                    << "RCOUNTRY=" << utf8(address->country) << "\n"
                    << "RPROVINCE=" << utf8(address->province) << "\n"
                    << "RCITY=" << utf8(address->city) << "\n"
                    << "RADDR=" << oneLine(utf8(address->address)) << "\n";
        return kSuccess;
    }
};

struct AddressCity final : Command {
    std::string text;
    void declare(CLI::App& c) override {
        c.add_option("TEXT", text, "a city name or part of one (upper-cased as the form does)")->required();
    }
    int run(Context& context) override {
        lookup::WorldCityList list;
        if (!list.load(util::homeFile(context.home(), std::string("DATA_SYS/") + lookup::kWorldCityFile))) {
            context.err << "DATA_SYS/" << lookup::kWorldCityFile << ": no usable world city list in the home\n";
            return kFailure;
        }
        // Case is changed in UTF-16 before converting to GBK, and at most 1000 matches are asked
        // for.
        const std::string upper = util::utf16ToGbk(util::upperCase(util::utf8ToUtf16(text)));
        const auto found = list.searchCities(upper, 1000);
        // Each match is an index into entries(), written as one row: zip range start and end,
        // name, region, country.
        for (const int i : found) {
            const lookup::CityEntry& e = list.entries()[static_cast<std::size_t>(i)];
            writeRow(context.out, {utf8(e.zipBegin), utf8(e.zipEnd), utf8(e.name), utf8(e.region), utf8(e.country)});
        }
        // Rows go out before this check, so an empty search ends with kFailure and nothing on the
        // output.
        if (found.empty()) {
            context.err << "no city of the world city list contains " << text << "\n";
            return kFailure;
        }
        return kSuccess;
    }
};

struct RemoteCheck final : Command {
    std::string destination, postcode, country, service;
    void declare(CLI::App& c) override {
        c.add_option("--remote-area", service, "the remote-area search service instead of the built-in host")
            ->type_name("HOST[:PORT]");
        c.add_option("--dest", destination, "the destination's Chinese name")->required();
        c.add_option("--postcode", postcode, "the receiver postcode")->required();
        c.add_option("--country", country, "the receiver country (中国 asks with CN)");
    }
    int run(Context& context) override {
        lookup::RemoteAreaService target;
        // The built-in host goes through the same parse as --remote-area, so either fails with
        // kWrongLine.
        const std::string host = service.empty() ? lookup::remoteAreaHost() : service;
        if (!lookup::parseRemoteAreaHost(host, target)) {
            context.err << "--remote-area takes HOST or HOST:PORT, not " << host << "\n";
            return kWrongLine;
        }
        server::BaseDataStore store;
        // Reference data comes only from the home's cache here; without a current set the check
        // cannot run.
        store.reload(server::baseDataCachePath(context.home()), {});
        const auto baseData = store.current();
        if (!baseData) {
            context.err << "no reference data in the home\n";
            return kFailure;
        }
        util::SharedHttpRequest http;
        const auto message =
            lookup::checkRemoteArea(http, target, *baseData, gbk(destination), gbk(country), gbk(postcode));
        if (!message) {
            context.err << "nothing to check: the destination is unknown, its code is not 2 letters, or the postcode "
                           "is shorter than 3 characters\n";
            return kFailure;
        }
        if (!message->title.empty()) context.out << message->title << "\n";
        std::string box = message->box;
        // CR LF pairs in the box text become plain line breaks for the terminal.
        for (std::size_t at; (at = box.find("\r\n")) != std::string::npos;) box.replace(at, 2, "\n");
        context.out << box << "\n";
        return kSuccess;
    }
};

}  // namespace

// jp and city sit under the address group, which needs one of them; remote-check stands directly
// under the program.
void addAddressCommands(Commands& commands) {
    CLI::App& address = commands.group("address", "Japanese addresses and world cities");
    commands.add<AddressJp>(address, "jp", "The receiver fields for a Japanese postcode");
    commands.add<AddressCity>(address, "city", "World cities whose name contains a text");
    commands.add<RemoteCheck>("remote-check", "Whether a receiver postcode is in a DHL remote area");
}

}  // namespace orvane::cli
