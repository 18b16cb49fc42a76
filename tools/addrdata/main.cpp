// orvane-addrdata jp|cities CSV OUT: makes the address files the program ships ("addr_jp.dat",
// "city.dat") from UTF-8 CSV. See lookup/address_book.h for the columns.
#include <iostream>
#include <string>

#include "lookup/address_book.h"
#include "util/file_io.h"

int main(int argc, char** argv) {
    using namespace orvane;
    // Exactly three arguments are needed; any other count leaves kind empty, which fails the check
    // below and prints the usage.
    const std::string kind = argc == 4 ? argv[1] : "";
    if (kind != "jp" && kind != "cities") {
        std::cerr << "usage: orvane-addrdata jp|cities CSV OUT\n"
                     "  jp      postcode,pref,city,town (Japanese),pref,city,town (English) -> addr_jp.dat\n"
                     "  cities  country,zip_b,zip_e,city,ccd,nc -> city.dat\n";
        return 2;
    }
    std::string csv;
    // The CSV is read whole, up to 512 MiB; any outcome other than a full read ends with exit code
    // 1.
    if (util::readFileBytes(argv[2], 512u * 1024u * 1024u, csv) != util::ReadOutcome::Read) {
        std::cerr << argv[2] << ": cannot read\n";
        return 1;
    }
    std::string error;
    std::string bytes;
    std::size_t count = 0;
    if (kind == "jp") {
        std::vector<lookup::JapanAddressRow> rows;
        if (lookup::parseJapanAddressCsv(csv, rows, error)) bytes = lookup::buildJapanAddressFile(rows, error);
        count = rows.size();
    } else {
        std::vector<lookup::CityRow> rows;
        if (lookup::parseCityCsv(csv, rows, error)) bytes = lookup::buildWorldCityFile(rows, error);
        count = rows.size();
    }
    // An empty byte string counts as failure of the parse or the build, and the message comes from
    // `error`; the build runs only after a successful parse.
    if (bytes.empty()) {
        std::cerr << argv[2] << ": " << error << "\n";
        return 1;
    }
    if (!util::replaceFile(argv[3], bytes)) {
        std::cerr << argv[3] << ": cannot write\n";
        return 1;
    }
    // The row count is that of the parsed rows.
    std::cout << count << " rows\t" << argv[3] << "\n";
    return 0;
}
